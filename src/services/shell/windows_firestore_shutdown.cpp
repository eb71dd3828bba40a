#include "services/shell/windows_firestore_shutdown.h"

#include "platform/async/shared_task.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace parvelo {

struct WindowsFirestoreShutdown::Shared
{
    Operation initializeFirebase;
    InitializedTest isInitialized;
    Operation terminate;
    std::optional<SharedTask> initialization;
    std::optional<SharedTask> closing;
    std::uint64_t closeAttempt = 0;
};

namespace {

using Shared = WindowsFirestoreShutdown::Shared;

// A coroutine, so that an operation that throws before returning its task counts as a
// failed start rather than escaping to the caller.
QCoro::Task<> run(WindowsFirestoreShutdown::Operation operation)
{
    co_await operation();
}

QCoro::Task<> closeSteps(std::shared_ptr<Shared> shared, std::uint64_t attempt)
{
    std::exception_ptr failure;
    try {
        if (const std::optional<SharedTask> initialization = shared->initialization) {
            // Terminating under a running initialisation would leave a client behind.
            try {
                co_await initialization->wait();
            } catch (...) { }
            if (shared->isInitialized())
                co_await shared->terminate();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (shared->closeAttempt == attempt)
            shared->closing.reset();
        std::rethrow_exception(failure);
    }
}

} // namespace

WindowsFirestoreShutdown::WindowsFirestoreShutdown(Operation initializeFirebase,
                                                   InitializedTest isInitialized,
                                                   Operation terminate)
    : _shared(std::make_shared<Shared>())
{
    _shared->initializeFirebase = std::move(initializeFirebase);
    _shared->isInitialized = std::move(isInitialized);
    _shared->terminate = std::move(terminate);
}

WindowsFirestoreShutdown::~WindowsFirestoreShutdown() = default;

QCoro::Task<> WindowsFirestoreShutdown::initialize()
{
    const SharedTask attempt(run(_shared->initializeFirebase));
    _shared->initialization = attempt;
    return attempt.wait();
}

QCoro::Task<> WindowsFirestoreShutdown::close()
{
    if (!_shared->closing) {
        const auto attempt = ++_shared->closeAttempt;
        const SharedTask closing(closeSteps(_shared, attempt));
        if (!closing.hasFailed())
            _shared->closing = closing;
        return closing.wait();
    }
    return _shared->closing->wait();
}

} // namespace parvelo
