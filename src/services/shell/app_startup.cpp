#include "services/shell/app_startup.h"

#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace parvelo {

struct AppStartup::Shared
{
    Operation coreInitialization;
    Operation medicineListLoader;
    OptionalFailureHandler optionalFailureHandler;
    TimerFactory *timers = nullptr;
    std::optional<Completion<>> initialization;
    std::uint64_t attempt = 0;
    bool optionalServicesStarted = false;
};

namespace {

using Shared = AppStartup::Shared;

// A coroutine, so that a loader that throws before returning its task counts as a failure.
QCoro::Task<> run(AppStartup::Operation operation)
{
    co_await operation();
}

QCoro::Task<> coreAttempt(AppStartup::Operation core, std::weak_ptr<Shared> weakShared,
                          std::uint64_t number)
{
    auto running = attempt(std::move(core));
    const auto ended = co_await running;
    if (!ended) {
        if (const auto shared = weakShared.lock(); shared && shared->attempt == number)
            shared->initialization.reset();
        std::rethrow_exception(ended.error());
    }
}

QCoro::Task<> runOptional(AppStartup::Operation loader, OptionalStartupService service,
                          AppStartup::OptionalFailureHandler onFailure, TimerFactory *timers)
{
    const Completion<> load = share(run(std::move(loader)));
    auto waiting = attempt(load.waitFor(*timers, AppStartup::optionalTimeLimit));
    const auto ended = co_await waiting;
    // A failure is reported the same way as a time-out.
    const bool available = ended && ended.value();
    if (!available && onFailure)
        onFailure(service);
}

QCoro::Task<> initializeShared(std::shared_ptr<Shared> shared)
{
    std::optional<Completion<>> initialization = shared->initialization;
    if (!initialization) {
        const auto number = ++shared->attempt;
        initialization = share(coreAttempt(shared->coreInitialization, shared, number));
        // An attempt that failed at once has already cleared itself; remember only the others.
        if (!initialization->hasFailed())
            shared->initialization = initialization;
    }
    auto waiting = initialization->waitFor(*shared->timers, AppStartup::coreTimeLimit);
    const bool inTime = co_await waiting;
    if (!inTime)
        throw StateError(QStringLiteral("Parvelo did not start in time."));

    if (shared->optionalServicesStarted)
        co_return;
    shared->optionalServicesStarted = true;
    detach(runOptional(shared->medicineListLoader, OptionalStartupService::medicines,
                       shared->optionalFailureHandler, shared->timers));
}

} // namespace

AppStartup::AppStartup(AppCapabilities capabilities, Operation coreInitialization,
                       Operation medicineListLoader, OptionalFailureHandler optionalFailureHandler,
                       TimerFactory &timers)
    : _capabilities(capabilities)
    , _shared(std::make_shared<Shared>())
{
    _shared->coreInitialization = std::move(coreInitialization);
    _shared->medicineListLoader = std::move(medicineListLoader);
    _shared->optionalFailureHandler = std::move(optionalFailureHandler);
    _shared->timers = &timers;
}

AppStartup::~AppStartup() = default;

QCoro::Task<> AppStartup::initialize()
{
    return initializeShared(_shared);
}

} // namespace parvelo
