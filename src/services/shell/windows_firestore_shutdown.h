#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace parvelo {

/// Owns the lifetime of the cloud client: its initialisation and its termination on exit.
///
/// One per process. The window stays open until `close` has finished, so that no pending
/// write or listener is cut off by the process ending.
class WindowsFirestoreShutdown final
{
public:
    using Operation = std::function<QCoro::Task<>()>;
    using InitializedTest = std::function<bool()>;

    /// `initializeFirebase` starts the cloud client and completes when it is ready;
    /// `isInitialized` tells whether a client exists to terminate; `terminate` shuts down
    /// its document database.
    WindowsFirestoreShutdown(Operation initializeFirebase, InitializedTest isInitialized,
                             Operation terminate);
    ~WindowsFirestoreShutdown();
    WindowsFirestoreShutdown(const WindowsFirestoreShutdown &) = delete;
    WindowsFirestoreShutdown &operator=(const WindowsFirestoreShutdown &) = delete;

    /// Starts an initialisation, which replaces the remembered one, and returns its completion.
    QCoro::Task<> initialize();

    /// Completes when the document database is terminated, or there was nothing to terminate.
    /// All callers share one close; a failed close is forgotten so that the next call tries
    /// again, a successful one is remembered and later calls complete at once.
    QCoro::Task<> close();

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};

} // namespace parvelo
