/*
 * Starts the cloud client and later terminates its document database, keeping both operations as
 * shared completions so that several callers can wait on one run. Initialising records a
 * completion; closing waits for the recorded one, asks whether a client exists, and only then
 * terminates. The coroutines hold the state through a shared pointer, not through the object.
 */
#include "services/shell/windows_firestore_shutdown.h"

#include "platform/async/attempt.h"
#include "platform/async/completion.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace parvelo {

struct WindowsFirestoreShutdown::Shared
{
    Operation initializeFirebase;
    InitializedTest isInitialized;
    Operation terminate;
    std::optional<Completion<>> initialization;
    std::optional<Completion<>> closing;
    // Numbers the close attempts, so that a late failure clears only the attempt it belongs to.
    std::uint64_t closeAttempt = 0;
};

namespace {

using ShutdownShared = WindowsFirestoreShutdown::Shared;

// A coroutine, so that an operation that throws before returning its task counts as a
// failed start rather than escaping to the caller.
QCoro::Task<> runOperation(WindowsFirestoreShutdown::Operation operation)
{
    co_await operation();
}

QCoro::Task<> awaitShared(Completion<> shared)
{
    co_await shared;
}

QCoro::Task<> terminateAfterInitialization(std::shared_ptr<ShutdownShared> shared)
{
    // Without a recorded initialisation there is nothing to terminate and the close succeeds.
    if (const std::optional<Completion<>> initialization = shared->initialization) {
        // Terminating under a running initialisation would leave a client behind.
        auto initializing = attempt(awaitShared(*initialization));
        // The outcome is not examined: after a failed initialisation the test below still decides
        // whether there is a client to terminate.
        co_await initializing;
        if (shared->isInitialized()) {
            auto terminating = shared->terminate();
            co_await terminating;
        }
    }
}

QCoro::Task<> closeSteps(std::shared_ptr<ShutdownShared> shared, std::uint64_t number)
{
    auto steps = attempt(terminateAfterInitialization(shared));
    const auto ended = co_await steps;
    if (!ended) {
        if (shared->closeAttempt == number)
            shared->closing.reset();
        std::rethrow_exception(ended.error());
    }
}

} // namespace

WindowsFirestoreShutdown::WindowsFirestoreShutdown(Operation initializeFirebase,
                                                   InitializedTest isInitialized,
                                                   Operation terminate)
    : _shared(std::make_shared<ShutdownShared>())
{
    _shared->initializeFirebase = std::move(initializeFirebase);
    _shared->isInitialized = std::move(isInitialized);
    _shared->terminate = std::move(terminate);
}

WindowsFirestoreShutdown::~WindowsFirestoreShutdown() = default;

QCoro::Task<> WindowsFirestoreShutdown::initialize()
{
    const Completion<> initialization = share(runOperation(_shared->initializeFirebase));
    _shared->initialization = initialization;
    return awaitShared(initialization);
}

QCoro::Task<> WindowsFirestoreShutdown::close()
{
    if (!_shared->closing) {
        const auto number = ++_shared->closeAttempt;
        const Completion<> closing = share(closeSteps(_shared, number));
        // Steps that fail before suspending have already run their reset, so storing this
        // completion would make later calls repeat the old failure.
        if (!closing.hasFailed())
            _shared->closing = closing;
        return awaitShared(closing);
    }
    return awaitShared(*_shared->closing);
}

} // namespace parvelo
