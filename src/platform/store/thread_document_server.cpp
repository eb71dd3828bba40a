#include "platform/store/thread_document_server.h"

#include "platform/async/cross_thread_call.h"
#include "platform/async/thread_mailbox.h"
#include "platform/store/store_exception.h"

#include <QThread>

namespace parvelo {

namespace {

std::exception_ptr closedError()
{
    return std::make_exception_ptr(
        StoreException(storecode::unavailable, QStringLiteral("The document store is closed.")));
}

std::shared_ptr<DocumentServer> lockServer(const std::weak_ptr<DocumentServer> &server)
{
    auto locked = server.lock();
    if (!locked)
        std::rethrow_exception(closedError());
    return locked;
}

// Each runs on the server's thread and holds the server until its call has ended, so that
// the server is let go of there, never on the caller's thread.
QCoro::Task<std::vector<std::optional<StoredDocument>>>
batchGetThere(std::weak_ptr<DocumentServer> weak, CallerIdentity caller, std::vector<QString> paths)
{
    const auto server = lockServer(weak);
    auto reading = server->batchGet(std::move(caller), std::move(paths));
    co_return co_await reading;
}

QCoro::Task<std::vector<StoredDocument>> runQueryThere(std::weak_ptr<DocumentServer> weak,
                                                       CallerIdentity caller, QuerySpec query)
{
    const auto server = lockServer(weak);
    auto querying = server->runQuery(std::move(caller), std::move(query));
    co_return co_await querying;
}

QCoro::Task<CommitResult> commitThere(std::weak_ptr<DocumentServer> weak, CallerIdentity caller,
                                      std::vector<DocumentWrite> writes)
{
    const auto server = lockServer(weak);
    auto committing = server->commit(std::move(caller), std::move(writes));
    co_return co_await committing;
}

/// A listener on the caller's side: only that thread reads or changes `active`.
struct ListenerHere
{
    std::function<void(const std::vector<DocumentChange> &)> onChanges;
    std::shared_ptr<ThreadMailbox> home;
    bool active = true;
};

/// The same listener's registration with the server, made and cancelled on the server's
/// thread.
struct ListenerThere
{
    Subscription registration;
};

/// The thread of onOwnThread() and the server that lives on it.
class OwnThread
{
public:
    explicit OwnThread(const ThreadDocumentServer::Factory &factory)
    {
        _thread.start();
        _mailbox = ThreadMailbox::create(&_thread);
        std::exception_ptr failure;
        _mailbox->postAndWait([this, &factory, &failure] {
            try {
                _server = factory();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) {
            stop();
            std::rethrow_exception(failure);
        }
    }
    OwnThread(const OwnThread &) = delete;
    OwnThread &operator=(const OwnThread &) = delete;
    ~OwnThread() { stop(); }

    const std::shared_ptr<ThreadMailbox> &mailbox() const { return _mailbox; }
    std::weak_ptr<DocumentServer> server() const { return _server; }

private:
    void stop()
    {
        // Calls already posted run first; the server closes on its own thread, then the mailbox.
        _mailbox->postAndWait([this] {
            _server.reset();
            _mailbox->close();
        });
        _thread.quit();
        _thread.wait();
    }

    QThread _thread;
    std::shared_ptr<ThreadMailbox> _mailbox;
    std::shared_ptr<DocumentServer> _server;
};

} // namespace

ThreadDocumentServer::ThreadDocumentServer(std::shared_ptr<ThreadMailbox> serverThread,
                                           std::weak_ptr<DocumentServer> server)
    : _serverThread(std::move(serverThread))
    , _server(std::move(server))
    , _home(ThreadMailbox::create())
{ }

ThreadDocumentServer::~ThreadDocumentServer() = default;

std::shared_ptr<ThreadDocumentServer> ThreadDocumentServer::onOwnThread(Factory factory)
{
    auto thread = std::make_shared<OwnThread>(factory);
    auto server = std::make_shared<ThreadDocumentServer>(thread->mailbox(), thread->server());
    server->_ownThread = std::move(thread);
    return server;
}

QCoro::Task<std::vector<std::optional<StoredDocument>>>
ThreadDocumentServer::batchGet(CallerIdentity caller, std::vector<QString> paths)
{
    using Result = std::vector<std::optional<StoredDocument>>;
    return callOnThread<Result>(
        _serverThread,
        [server = _server, caller = std::move(caller), paths = std::move(paths)]() mutable {
            return batchGetThere(std::move(server), std::move(caller), std::move(paths));
        },
        closedError(), _home);
}

QCoro::Task<std::vector<StoredDocument>> ThreadDocumentServer::runQuery(CallerIdentity caller,
                                                                        QuerySpec query)
{
    return callOnThread<std::vector<StoredDocument>>(
        _serverThread,
        [server = _server, caller = std::move(caller), query = std::move(query)]() mutable {
            return runQueryThere(std::move(server), std::move(caller), std::move(query));
        },
        closedError(), _home);
}

QCoro::Task<CommitResult> ThreadDocumentServer::commit(CallerIdentity caller,
                                                       std::vector<DocumentWrite> writes)
{
    return callOnThread<CommitResult>(
        _serverThread,
        [server = _server, caller = std::move(caller), writes = std::move(writes)]() mutable {
            return commitThere(std::move(server), std::move(caller), std::move(writes));
        },
        closedError(), _home);
}

Subscription ThreadDocumentServer::listenChanges(
    std::function<void(const std::vector<DocumentChange> &)> onChanges)
{
    auto here = std::make_shared<ListenerHere>();
    here->onChanges = std::move(onChanges);
    // Changes come back through the calls' own mailbox, so that answers and changes keep the
    // order in which the server gave them.
    here->home = _home;
    auto there = std::make_shared<ListenerThere>();
    _serverThread->post([server = _server, here, there] {
        const auto locked = server.lock();
        if (!locked)
            return;
        // `here` itself is only read for its mailbox, which never changes.
        there->registration = locked->listenChanges(
            [home = here->home, here](const std::vector<DocumentChange> &changes) {
                home->post([here, changes] {
                    if (here->active)
                        here->onChanges(changes);
                });
            });
    });
    return Subscription([here, there, serverThread = _serverThread] {
        here->active = false;
        // The callback's captures belong to this thread; the server may drop `here` on its own.
        here->onChanges = {};
        // Refused only once the server is gone, when the registration has nothing left to undo.
        serverThread->post([there] { there->registration.cancel(); });
    });
}

} // namespace parvelo
