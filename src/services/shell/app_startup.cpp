/*
 * Lets every call of initialize() share one core initialisation and launches the optional loader
 * after the first success. The state sits in a Shared block that pending calls co-own, so a call
 * can finish after the AppStartup object is gone. A call joins the remembered attempt or begins a
 * new one, then waits for it under a time limit of its own.
 */
#include "services/shell/app_startup.h"

#include "platform/async/shared_task.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace parvelo {

struct AppStartup::Shared
{
    Operation coreInitialization;
    Operation medicineListLoader;
    OptionalFailureHandler optionalFailureHandler;
    TimerFactory *timers = nullptr;
    std::optional<SharedTask> initialization;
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

// Holds Shared weakly because Shared keeps this task and the task keeps its parameters: a strong
// pointer would be a cycle. A failed attempt clears the remembered task only while its number is
// still the current one, then passes the error on to whoever waits.
QCoro::Task<> coreAttempt(AppStartup::Operation core, std::weak_ptr<Shared> weakShared,
                          std::uint64_t attempt)
{
    std::exception_ptr failure;
    try {
        co_await core();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (const auto shared = weakShared.lock(); shared && shared->attempt == attempt)
            shared->initialization.reset();
        std::rethrow_exception(failure);
    }
}

// A throw leaves `available` false just as a time-out does, so both reach `onFailure` by the same
// path. The caller doesn't await this coroutine, so its arguments come by value and live in its
// frame.
QCoro::Task<> runOptional(AppStartup::Operation loader, OptionalStartupService service,
                          AppStartup::OptionalFailureHandler onFailure, TimerFactory *timers)
{
    bool available = false;
    try {
        const SharedTask load(run(std::move(loader)));
        available = co_await load.waitFor(*timers, AppStartup::optionalTimeLimit);
    } catch (...) {
        // Reported below, the same way as a time-out.
    }
    if (!available && onFailure)
        onFailure(service);
}

QCoro::Task<> initializeShared(std::shared_ptr<Shared> shared)
{
    // A copy, so that this wait keeps its attempt even when a failure resets the remembered one.
    std::optional<SharedTask> attempt = shared->initialization;
    if (!attempt) {
        const auto number = ++shared->attempt;
        attempt.emplace(coreAttempt(shared->coreInitialization, shared, number));
        // An attempt that failed at once has already cleared itself; remember only the others.
        if (!attempt->hasFailed())
            shared->initialization = attempt;
    }
    // The limit counts from this call: a retry made 25 s into a slow attempt waits until that
    // attempt is 45 s old.
    const bool inTime = co_await attempt->waitFor(*shared->timers, AppStartup::coreTimeLimit);
    if (!inTime)
        throw StateError(QStringLiteral("Parvelo did not start in time."));

    // Several calls can wait on one attempt and all arrive here; the first sets the flag and alone
    // starts the loader.
    if (shared->optionalServicesStarted)
        co_return;
    shared->optionalServicesStarted = true;
    runOptional(shared->medicineListLoader, OptionalStartupService::medicines,
                shared->optionalFailureHandler, shared->timers);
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
