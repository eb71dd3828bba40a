#pragma once

#include "platform/store/document_server.h"

#include <functional>
#include <memory>

namespace parvelo {

class ThreadMailbox;

/// A document server that lives on another thread, reached from this one: every call runs on
/// the server's thread and the awaiting coroutine resumes here; changes are heard there and
/// delivered here, in order. Nothing of the server runs on the calling thread, so a store client
/// on the UI thread never waits on its disk.
///
/// Use it from the thread that made it. Calls made once the server's thread has closed fail
/// "unavailable"; a cancelled subscription delivers nothing afterwards.
class ThreadDocumentServer final : public DocumentServer
{
public:
    /// Makes the server on the thread it will live on.
    using Factory = std::function<std::shared_ptr<DocumentServer>()>;

    /// Serves through `server`, which lives on the thread of `serverThread`. The owner of the
    /// server closes that mailbox on the server's thread, and only once the server is gone.
    ThreadDocumentServer(std::shared_ptr<ThreadMailbox> serverThread,
                         std::weak_ptr<DocumentServer> server);
    ~ThreadDocumentServer() override;

    /// A server made by `factory` on a thread of its own, which ends when the last client lets
    /// go of the result. Throws what the factory throws.
    static std::shared_ptr<ThreadDocumentServer> onOwnThread(Factory factory);

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override;
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override;
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override;
    Subscription
    listenChanges(std::function<void(const std::vector<DocumentChange> &)> onChanges) override;

private:
    std::shared_ptr<ThreadMailbox> _serverThread;
    std::weak_ptr<DocumentServer> _server;
    /// This thread's address for answers and changes, shared by every call and listener.
    std::shared_ptr<ThreadMailbox> _home;
    /// The thread of onOwnThread(), ended after the last call.
    std::shared_ptr<void> _ownThread;
};

} // namespace parvelo
