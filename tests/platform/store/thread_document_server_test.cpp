// The document server reached on another thread: where each call runs, where its caller
// resumes, what crosses back, and what happens when either side goes first.

#include "platform/async/thread_mailbox.h"
#include "platform/store/store_exception.h"
#include "platform/store/thread_document_server.h"
#include "support/async/run_task.h"
#include "support/thrown_message.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace parvelo::thread_document_server_test {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

/// What the server saw, readable from the test's thread once the calls have returned.
struct ServerLog
{
    // Atomic because the server's thread writes these while the test's thread reads them. They
    // live apart from the server, so `destroyedOn` can be read after it is gone.
    std::atomic<QThread *> madeOn = nullptr;
    std::atomic<QThread *> lastCallOn = nullptr;
    std::atomic<QThread *> cancelledOn = nullptr;
    std::atomic<QThread *> destroyedOn = nullptr;
    std::atomic<int> calls = 0;
};

/// Answers from memory on the thread it was made on; a call fails with `failure` when set.
class RecordingServer final : public DocumentServer
{
public:
    explicit RecordingServer(std::shared_ptr<ServerLog> log, QString failure = {})
        : _log(std::move(log))
        , _failure(std::move(failure))
    {
        _log->madeOn = QThread::currentThread();
    }
    ~RecordingServer() override { _log->destroyedOn = QThread::currentThread(); }

    // The parameters are taken by value, so the coroutine keeps its own copies and doesn't depend
    // on the caller's objects.
    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        called();
        std::vector<std::optional<StoredDocument>> found;
        for (const QString &path : paths)
            found.push_back(document(path, caller.uid));
        co_return found;
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        called();
        co_return std::vector<StoredDocument> {
            document(query.collectionPath + u"/a"_s, caller.uid),
            document(query.collectionPath + u"/b"_s, caller.uid)};
    }
    QCoro::Task<CommitResult> commit(CallerIdentity, std::vector<DocumentWrite> writes) override
    {
        called();
        CommitResult result;
        // A fixed time, so a test can tell that the answer came across unchanged.
        result.commitTime = Timestamp::fromMicros(42);
        // Sequence numbers run on from one commit to the next, starting at 1.
        for (const DocumentWrite &write : writes)
            result.changes.push_back({++_sequence, write.path, std::nullopt,
                                      StoredDocument {write.path, write.data, {}, {}},
                                      result.commitTime});
        co_return result;
    }
    Subscription
    listenChanges(std::function<void(const std::vector<DocumentChange> &)> onChanges) override
    {
        const int id = _nextListener++;
        _listeners[id] = std::move(onChanges);
        // Undoing the registration reaches into `_listeners` through `this`, so it has to run on
        // the server's thread while the server exists. The log is held by its own pointer.
        return Subscription([this, id, log = _log] {
            log->cancelledOn = QThread::currentThread();
            _listeners.erase(id);
        });
    }

    /// Tells every listener, on the server's thread, of one change numbered `sequence`.
    void announce(qint64 sequence)
    {
        const std::vector<DocumentChange> changes {
            {sequence, u"notes/n%1"_s.arg(sequence), std::nullopt, std::nullopt, {}}};
        for (const auto &[id, listener] : _listeners)
            listener(changes);
    }

private:
    // Records the call before it may throw, so refused calls are counted too. As it runs inside
    // the coroutine, the exception is kept in the task and reaches whoever awaits it.
    void called()
    {
        _log->lastCallOn = QThread::currentThread();
        ++_log->calls;
        if (!_failure.isEmpty())
            throw StoreException(_failure, u"refused on the server's thread"_s);
    }
    // The caller's uid goes into the data, so a test can see that the identity crossed to the
    // other thread.
    static StoredDocument document(const QString &path, const QString &uid)
    {
        return {path, Value(ValueMap {{u"reader"_s, uid}}), Timestamp::fromMicros(1),
                Timestamp::fromMicros(2)};
    }

    std::shared_ptr<ServerLog> _log;
    QString _failure;
    qint64 _sequence = 0;
    int _nextListener = 0;
    // Used without a lock: registering, announcing and cancelling all belong on the server's
    // thread.
    std::map<int, std::function<void(const std::vector<DocumentChange> &)>> _listeners;
};

/// A server on a thread of the test's own, so that the test can hold that thread still.
class ServerThread
{
public:
    // The thread runs before anything is posted to it. The server is then made there, and the wait
    // means it exists when the constructor returns and lets the task refer to `failure`.
    explicit ServerThread(QString failure = {})
    {
        _thread.start();
        mailbox = ThreadMailbox::create(&_thread);
        mailbox->postAndWait([&] { server = std::make_shared<RecordingServer>(log, failure); });
    }
    // The posted tasks hold `this`, so the object has to stay where it was made.
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;
    // The order matters: close() needs a running thread to do its work, and a QThread must have
    // finished before it is destroyed. Tests declare their client after this object, so the client
    // goes first.
    ~ServerThread()
    {
        close();
        _thread.quit();
        _thread.wait();
    }

    /// The server goes on its own thread, then the mailbox, as a cloud closes.
    void close()
    {
        // Both steps happen in one task on the server's thread, so no other task can run between
        // them.
        mailbox->postAndWait([this] {
            server.reset();
            mailbox->close();
        });
    }
    /// Keeps the server's thread busy until release(), so that calls queue up behind.
    void hold()
    {
        // Occupies the thread itself and not just the mailbox: tasks posted later stay in the
        // queue, in order. The semaphore keeps count, so a release() that comes before the thread
        // gets here is not lost.
        mailbox->post([this] { _released.acquire(); });
    }
    void release() { _released.release(); }
    /// Returns once the server's thread has run everything posted before.
    void sync()
    {
        // An empty task is enough, as the mailbox runs its tasks in the order they were posted.
        mailbox->postAndWait([] {});
    }
    void announce(qint64 sequence)
    {
        // Returns when the listeners on the server's thread have been told. What they pass on to
        // other threads may still be on its way. The server must not have been closed yet.
        mailbox->postAndWait([this, sequence] { server->announce(sequence); });
    }
    QThread *thread() { return &_thread; }

    std::shared_ptr<ServerLog> log = std::make_shared<ServerLog>();
    std::shared_ptr<ThreadMailbox> mailbox;
    std::shared_ptr<RecordingServer> server;

private:
    QThread _thread;
    QSemaphore _released;
};

/// Awaits one call and records the thread the caller resumed on.
template<typename T>
QCoro::Task<T> resumedOn(QCoro::Task<T> call, QThread **thread)
{
    // The thread is read after the await, so it is the one the answer resumed on, not the one that
    // made the call. The target of `thread` has to outlive the task.
    T result = co_await call;
    *thread = QThread::currentThread();
    co_return result;
}

const CallerIdentity kCaller {u"uid-1"_s, {}};

TEST(ThreadDocumentServer, EachCallRunsOnTheServersThreadAndResumesOnTheCallers)
{
    ServerThread there;
    ThreadDocumentServer server(there.mailbox, there.server);
    // Set back to null before each call, so a thread left over from the call before can't satisfy
    // the check.
    QThread *resumed = nullptr;

    const auto found
        = runTask(resumedOn(server.batchGet(kCaller, {u"notes/a"_s, u"notes/b"_s}), &resumed));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1]->path, u"notes/b"_s);
    // The uid comes back inside the document, which shows that the server received the caller's
    // identity.
    EXPECT_EQ(found[1]->data, Value(ValueMap {{u"reader"_s, u"uid-1"_s}}));
    EXPECT_EQ(found[1]->updateTime, Timestamp::fromMicros(2));
    EXPECT_EQ(there.log->lastCallOn, there.thread());
    EXPECT_EQ(resumed, QThread::currentThread());

    QuerySpec query;
    query.collectionPath = u"notes"_s;
    resumed = nullptr;
    const auto listed = runTask(resumedOn(server.runQuery(kCaller, query), &resumed));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, u"notes/a"_s);
    EXPECT_EQ(resumed, QThread::currentThread());

    DocumentWrite write;
    write.path = u"notes/c"_s;
    // Text outside ASCII has to survive the crossing in both directions.
    write.data = Value(ValueMap {{u"text"_s, u"नमस्ते"_s}});
    resumed = nullptr;
    const CommitResult committed = runTask(resumedOn(server.commit(kCaller, {write}), &resumed));
    EXPECT_EQ(committed.commitTime, Timestamp::fromMicros(42));
    ASSERT_EQ(committed.changes.size(), 1u);
    EXPECT_EQ(committed.changes[0].after->data, write.data);
    EXPECT_EQ(resumed, QThread::currentThread());
    // One for each of the three kinds of call; none was repeated or left out.
    EXPECT_EQ(there.log->calls, 3);
    EXPECT_EQ(there.log->madeOn, there.thread());
}

TEST(ThreadDocumentServer, TheServersStoreExceptionReachesTheCallerWithItsCodeAndText)
{
    ServerThread there(storecode::permissionDenied);
    ThreadDocumentServer server(there.mailbox, there.server);
    QuerySpec query;
    query.collectionPath = u"notes"_s;
    // Each kind of call is checked on its own. The empty commit is refused as well, because the
    // server throws before it looks at the writes.
    const std::vector<std::pair<const char *, std::function<void()>>> calls {
        {"batchGet", [&] { runTask(server.batchGet(kCaller, {u"notes/a"_s})); }},
        {"runQuery", [&] { runTask(server.runQuery(kCaller, query)); }},
        {"commit", [&] { runTask(server.commit(kCaller, {})); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        try {
            call();
            // Reached when nothing was thrown; without it, a call that succeeds would pass
            // unnoticed.
            ADD_FAILURE() << "the call succeeded";
        } catch (const StoreException &error) {
            EXPECT_EQ(error.code(), storecode::permissionDenied);
            EXPECT_EQ(error.message(), u"refused on the server's thread"_s);
        }
    }
}

TEST(ThreadDocumentServer, ChangesHeardOnTheServersThreadArriveHereInOrder)
{
    ServerThread there;
    ThreadDocumentServer server(there.mailbox, there.server);
    std::vector<qint64> heard;
    std::vector<QThread *> threads;
    // Kept until the end of the test, as the subscription holds the registration. The vectors it
    // writes to are declared earlier and so outlive it.
    const Subscription listening
        = server.listenChanges([&](const std::vector<DocumentChange> &changes) {
              for (const DocumentChange &change : changes)
                  heard.push_back(change.sequence);
              threads.push_back(QThread::currentThread());
          });
    // The registration is made on the server's thread before the first announcement runs.
    for (qint64 sequence = 1; sequence <= 200; ++sequence)
        there.announce(sequence);
    // announce() waits for the server's thread alone. The changes reach this thread as it handles
    // its events, which happens inside this wait.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 200; })) << heard.size();
    // The numbers start at 1 and the positions at 0, so change 200 is expected at index 199.
    for (qint64 sequence = 1; sequence <= 200; ++sequence)
        ASSERT_EQ(heard[std::size_t(sequence - 1)], sequence);
    for (QThread *thread : threads)
        ASSERT_EQ(thread, QThread::currentThread());
}

/// Awaits one call and notes its answer in `events` as it resumes.
QCoro::Task<void> noteAnswer(QCoro::Task<std::vector<std::optional<StoredDocument>>> call,
                             QString name, std::vector<QString> *events)
{
    // The answer itself is dropped; what counts is the moment at which the caller resumes.
    co_await call;
    events->push_back(name);
}

TEST(ThreadDocumentServer, AnswersAndChangesArriveHereInTheOrderTheServerGaveThem)
{
    ServerThread there;
    ThreadDocumentServer server(there.mailbox, there.server);
    std::vector<QString> events;
    const Subscription listening
        = server.listenChanges([&](const std::vector<DocumentChange> &changes) {
              for (const DocumentChange &change : changes)
                  events.push_back(u"change %1"_s.arg(change.sequence));
          });
    // Makes sure the listener is registered before the thread is held, so the first change can't
    // be missed.
    there.sync();
    // All given on the server's thread in one go, while this thread is not looking.
    there.hold();
    // Starting the task queues its request at once, behind the hold. The queue is then read,
    // change, read, change, and that is the order expected back.
    const auto first = test::startTask(
        noteAnswer(server.batchGet(kCaller, {u"notes/a"_s}), u"answer 1"_s, &events));
    there.mailbox->post([&] { there.server->announce(1); });
    const auto second = test::startTask(
        noteAnswer(server.batchGet(kCaller, {u"notes/b"_s}), u"answer 2"_s, &events));
    there.mailbox->post([&] { there.server->announce(2); });
    // The server's thread now works through the whole queue, while this thread first sees the
    // results in the wait below.
    there.release();
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; })) << events.size();
    EXPECT_EQ(events,
              (std::vector<QString> {u"answer 1"_s, u"change 1"_s, u"answer 2"_s, u"change 2"_s}));
}

TEST(ThreadDocumentServer, ACancelledSubscriptionHearsNothingMoreAndIsUndoneOnTheServersThread)
{
    ServerThread there;
    ThreadDocumentServer server(there.mailbox, there.server);
    int heard = 0;
    Subscription listening
        = server.listenChanges([&](const std::vector<DocumentChange> &) { ++heard; });
    there.announce(1);
    // One change is let through first, which shows that the silence later comes from the
    // cancelling.
    ASSERT_TRUE(waitUntil([&] { return heard == 1; }));

    // Already on their way to this thread when the subscription is cancelled.
    there.announce(2);
    there.announce(3);
    listening.cancel();
    // Handles what was already queued for this thread. Changes 2 and 3 are among it and must be
    // dropped on arrival, so the count stays at 1.
    settle();
    EXPECT_EQ(heard, 1);
    // The cancelling is passed on to the server's thread, so the log can be read after that thread
    // has caught up.
    there.sync();
    EXPECT_EQ(there.log->cancelledOn, there.thread());
    there.announce(4);
    settle();
    EXPECT_EQ(heard, 1);
}

TEST(ThreadDocumentServer, CallsTheClosedServerNeverRanFailUnavailableInsteadOfWaiting)
{
    ServerThread there;
    ThreadDocumentServer server(there.mailbox, there.server);
    // With the thread held, the close is queued first and the two calls after it, which fixes the
    // order without relying on timing.
    there.hold();
    there.mailbox->post([&] {
        there.server.reset();
        there.mailbox->close();
    });
    // Queued behind the close, so dropped by it.
    const auto queued = test::startTask(server.batchGet(kCaller, {u"notes/a"_s}));
    const auto committing = test::startTask(server.commit(kCaller, {}));
    there.release();
    // Both tasks have to finish, though no server is left to answer them; a dropped call must not
    // leave its caller waiting.
    ASSERT_TRUE(waitUntil([&] { return queued->done() && committing->done(); }));
    for (const auto &error : {queued->error(), committing->error()}) {
        ASSERT_TRUE(error);
        try {
            // Thrown again because a stored exception gives its type and code only when caught.
            std::rethrow_exception(error);
        } catch (const StoreException &closed) {
            EXPECT_EQ(closed.code(), storecode::unavailable);
        }
    }
    // Neither call reached the server, so the failures were made on the client's side.
    EXPECT_EQ(there.log->calls, 0);
    EXPECT_EQ(there.log->destroyedOn, there.thread());

    // And so does every call made afterwards.
    const auto later
        = test::thrownBy<StoreException>([&] { runTask(server.runQuery(kCaller, {})); });
    ASSERT_TRUE(later);
    EXPECT_EQ(later->code(), storecode::unavailable);
}

TEST(ThreadDocumentServer, AReplyAfterTheClientIsGoneStillResumesItsCaller)
{
    ServerThread there;
    auto server = std::make_shared<ThreadDocumentServer>(there.mailbox, there.server);
    // Keeps both the read and the registration queued, so the client is gone before the server
    // handles either.
    there.hold();
    const auto reading = test::startTask(server->batchGet(kCaller, {u"notes/a"_s}));
    Subscription listening = server->listenChanges([](const std::vector<DocumentChange> &) {});
    // The read is still unanswered here. Its reply has to find the waiting caller without the help
    // of the client object.
    server.reset();
    there.release();
    ASSERT_TRUE(waitUntil([&] { return reading->done(); }));
    EXPECT_EQ(reading->result().size(), 1u);
    // Cancelled after its client is gone: still undone on the server's thread.
    listening.cancel();
    // As before, the cancelling runs on the other thread and is waited for before the log is read.
    there.sync();
    EXPECT_EQ(there.log->cancelledOn, there.thread());
}

TEST(ThreadDocumentServer, OnItsOwnThreadTheServerIsMadeAndDestroyedThere)
{
    const auto log = std::make_shared<ServerLog>();
    // The log is captured by value, so it stays readable after the server is gone.
    auto server = ThreadDocumentServer::onOwnThread([log]() -> std::shared_ptr<DocumentServer> {
        return std::make_shared<RecordingServer>(log);
    });
    EXPECT_EQ(runTask(server->batchGet(kCaller, {u"notes/a"_s})).size(), 1u);
    // Read after the first call has returned, when the server has certainly been made.
    QThread *const thread = log->madeOn;
    EXPECT_NE(thread, QThread::currentThread());
    EXPECT_EQ(log->lastCallOn, thread);
    server.reset();
    // Read with no wait in between: destroying the client has to return after the server is
    // destroyed on its thread.
    EXPECT_EQ(log->destroyedOn, thread);

    // A factory that throws: the caller gets its exception.
    EXPECT_THROW(ThreadDocumentServer::onOwnThread([]() -> std::shared_ptr<DocumentServer> {
                     // The return type is written out because the body just throws, and would
                     // otherwise be taken to return nothing.
                     throw StoreException(storecode::unavailable, u"no file"_s);
                 }),
                 StoreException);
}

} // namespace
} // namespace parvelo::thread_document_server_test
