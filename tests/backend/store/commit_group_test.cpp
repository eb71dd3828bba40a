#include "backend/store/sqlite_document_server.h"
#include "platform/store/store_exception.h"
#include "support/async/store_test_support.h"
#include "support/async/wait_until.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/sync_counting_vfs.h"

#include <QTemporaryDir>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace parvelo::commit_group_test {
namespace {

using namespace Qt::StringLiterals;
using test::drainEvents;
using test::fields;
using test::SyncCountingVfs;

const CallerIdentity kBackEnd {QString(), QString(), true};
const CallerIdentity kProgram {u"owner-1"_s, QString(), false};

DocumentWrite setWrite(const QString &path, Value data, Precondition precondition = {})
{
    DocumentWrite write;
    write.path = path;
    write.data = std::move(data);
    write.precondition = precondition;
    return write;
}

using CommitProbe = TaskProbe<CommitResult>;

/// The value of a task that ends without waiting for the event loop.
template<typename T>
T endedAtOnce(QCoro::Task<T> task)
{
    const TaskProbe<T> probe(std::move(task));
    if (!probe.done())
        throw std::runtime_error("the task waited");
    return probe.result();
}

/// Whether a reader on a connection of its own, as another process has, sees the document
/// `id` of collection `parent` in the store file: only committed rows are visible there.
bool committedInFile(const QString &file, const QString &parent, const QString &id)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM documents WHERE parent = ?1 AND id = ?2", -1,
                       &stmt, nullptr);
    const QByteArray parentText = parent.toUtf8();
    const QByteArray idText = id.toUtf8();
    sqlite3_bind_text(stmt, 1, parentText.constData(), int(parentText.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, idText.constData(), int(idText.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

class CommitGroupTest : public testing::Test
{
protected:
    QString file() const { return _folder.path() + u"/store/documents.sqlite"_s; }
    std::unique_ptr<SqliteDocumentServer> open() const
    {
        return std::make_unique<SqliteDocumentServer>(file());
    }
    /// Starts a commit of `writes` through the asynchronous API.
    static std::unique_ptr<CommitProbe> start(SqliteDocumentServer &server,
                                              std::vector<DocumentWrite> writes)
    {
        return std::make_unique<CommitProbe>(server.commit(kBackEnd, std::move(writes)));
    }
    /// Whether another connection to the file, as another process has, sees `t/{id}`.
    bool durablyStored(const QString &id) const { return committedInFile(file(), u"t"_s, id); }

    QTemporaryDir _folder;
};

// Commits made in one turn of the event loop share the turn's transaction and disk sync, and
// none is answered before that sync: another connection sees none of them until then.
TEST_F(CommitGroupTest, CommitsOfOneTurnShareOneSyncAndAreAnsweredInOrderOnlyOnceDurable)
{
    constexpr int kCommits = 8;
    SyncCountingVfs counting;
    auto server = open();
    const long long syncsBefore = counting.syncs();
    std::vector<std::unique_ptr<CommitProbe>> commits;
    for (int n = 0; n < kCommits; ++n)
        commits.push_back(start(*server, {setWrite(u"t/%1"_s.arg(n), fields({{u"n"_s, n}}))}));
    for (const auto &commit : commits)
        EXPECT_FALSE(commit->done());
    EXPECT_FALSE(durablyStored(u"0"_s));

    ASSERT_TRUE(waitUntil([&] { return commits.back()->done(); }));
    qint64 lastSequence = 0;
    for (int n = 0; n < kCommits; ++n) {
        ASSERT_TRUE(commits[n]->done());
        const CommitResult result = commits[n]->result();
        ASSERT_EQ(result.changes.size(), 1u);
        EXPECT_GT(result.changes.front().sequence, lastSequence);
        lastSequence = result.changes.front().sequence;
        EXPECT_TRUE(durablyStored(QString::number(n)));
    }
    EXPECT_LT(counting.syncs() - syncsBefore, kCommits);
}

// Each commit of a group is checked against the ones before it, and one refused commit takes
// nothing else with it.
TEST_F(CommitGroupTest, ARefusedCommitInAGroupLeavesTheOthersCommitted)
{
    auto server = open();
    auto first = start(*server,
                       {setWrite(u"q/day"_s, fields({{u"issued"_s, 1}}), Precondition::missing())});
    // Read the same "missing" before the first commit: the group's order refuses it.
    auto second = start(
        *server, {setWrite(u"q/day"_s, fields({{u"issued"_s, 1}}), Precondition::missing())});
    auto third = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done() && third->done(); }));
    EXPECT_NO_THROW(first->result());
    try {
        second->result();
        ADD_FAILURE() << "the second creation of one document was accepted";
    } catch (const StoreException &error) {
        EXPECT_EQ(error.code(), storecode::alreadyExists);
    }
    EXPECT_NO_THROW(third->result());
    EXPECT_TRUE(committedInFile(file(), u"q"_s, u"day"_s));
    EXPECT_TRUE(durablyStored(u"1"_s));
}

// The back end reads inside the open group (its answer waits for durable()); any other reader,
// and every synchronous call, first makes the group durable.
TEST_F(CommitGroupTest, OnlyTheBackEndReadsWhatIsNotDurableYet)
{
    struct Case
    {
        const char *name;
        std::function<bool(SqliteDocumentServer &)> readSeesPending;
        bool groupEndsFirst;
    };
    const std::vector<Case> cases {
        {"back end read",
         [](SqliteDocumentServer &server) {
             return endedAtOnce(server.batchGet(kBackEnd, {u"t/1"_s})).front().has_value();
         },
         false},
        {"program read",
         [](SqliteDocumentServer &server) {
             return endedAtOnce(server.batchGet(kProgram, {u"t/1"_s})).front().has_value();
         },
         true},
        {"program query",
         [](SqliteDocumentServer &server) {
             QuerySpec query;
             query.collectionPath = u"t"_s;
             return !endedAtOnce(server.runQuery(kProgram, query)).empty();
         },
         true},
        {"synchronous read",
         [](SqliteDocumentServer &server) {
             return server.getDocuments({u"t/1"_s}).front().has_value();
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        SqliteDocumentServer server(folder.path() + u"/documents.sqlite"_s);
        auto commit = start(server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
        ASSERT_FALSE(commit->done());
        EXPECT_TRUE(c.readSeesPending(server));
        EXPECT_EQ(committedInFile(folder.path() + u"/documents.sqlite"_s, u"t"_s, u"1"_s),
                  c.groupEndsFirst);
        // The group's answer still comes from the event loop, after the read's.
        EXPECT_FALSE(commit->done());
        ASSERT_TRUE(waitUntil([&] { return commit->done(); }));
        EXPECT_NO_THROW(commit->result());
    }
}

TEST_F(CommitGroupTest, DurableWaitsForTheOpenGroupOnly)
{
    auto server = open();
    TaskProbe<void> idle(server->durable());
    EXPECT_TRUE(idle.done());

    auto commit = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    TaskProbe<void> waiting(server->durable());
    EXPECT_FALSE(waiting.done());
    ASSERT_TRUE(waitUntil([&] { return waiting.done(); }));
    EXPECT_TRUE(durablyStored(u"1"_s));
    EXPECT_NO_THROW(waiting.result());
}

// A close with commits in flight answers them at once, each durable, whether the owner settles
// the server first or just lets it go.
TEST_F(CommitGroupTest, ACloseAnswersTheCommitsInFlightAndKeepsThem)
{
    for (const bool settleFirst : {true, false}) {
        SCOPED_TRACE(settleFirst ? "settle" : "destroy");
        QTemporaryDir folder;
        const QString path = folder.path() + u"/documents.sqlite"_s;
        auto server = std::make_unique<SqliteDocumentServer>(path);
        auto first = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
        auto second = start(*server, {setWrite(u"t/2"_s, fields({{u"n"_s, 2}}))});
        if (settleFirst)
            server->settle();
        else
            server.reset();
        ASSERT_TRUE(first->done());
        ASSERT_TRUE(second->done());
        EXPECT_NO_THROW(first->result());
        EXPECT_NO_THROW(second->result());
        server.reset();
        SqliteDocumentServer reopened(path);
        EXPECT_TRUE(reopened.getDocuments({u"t/1"_s}).front().has_value());
        EXPECT_TRUE(reopened.getDocuments({u"t/2"_s}).front().has_value());
    }
}

// Listeners hear of a group's changes once it is durable, in commit order.
TEST_F(CommitGroupTest, ListenersHearAGroupOnlyOnceItIsDurable)
{
    auto server = open();
    std::vector<std::pair<QString, bool>> heard;
    Subscription listening = server->listenChanges([&](const std::vector<DocumentChange> &changes) {
        for (const DocumentChange &change : changes)
            heard.emplace_back(change.path, durablyStored(change.path.mid(2)));
    });
    auto first = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    auto second = start(*server, {setWrite(u"t/2"_s, fields({{u"n"_s, 2}}))});
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2 && second->done(); }));
    EXPECT_EQ(heard, (std::vector<std::pair<QString, bool>> {{u"t/1"_s, true}, {u"t/2"_s, true}}));
}

/// Whether `name` is the store's write-ahead log, whose sync makes a commit durable.
bool isLog(const char *name)
{
    return QByteArray(name).endsWith("-wal");
}

// The sync of the log is the moment a group becomes durable: while it runs, no member is
// answered and no other connection (a reader of the pool, another process) sees the group.
TEST_F(CommitGroupTest, NoCommitIsAnsweredOrSeenBeforeItsSyncReturns)
{
    SyncCountingVfs counting;
    auto server = open();
    auto first = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    auto second = start(*server, {setWrite(u"t/2"_s, fields({{u"n"_s, 2}}))});
    int logSyncs = 0;
    bool answeredDuringSync = false;
    bool seenDuringSync = false;
    counting.onSync([&](const char *name) {
        if (!isLog(name))
            return SQLITE_OK;
        ++logSyncs;
        answeredDuringSync = answeredDuringSync || first->done() || second->done();
        seenDuringSync = seenDuringSync || durablyStored(u"1"_s) || durablyStored(u"2"_s);
        return SQLITE_OK;
    });
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
    counting.onSync({});
    EXPECT_EQ(logSyncs, 1);
    EXPECT_FALSE(answeredDuringSync);
    EXPECT_FALSE(seenDuringSync);
    EXPECT_NO_THROW(first->result());
    EXPECT_NO_THROW(second->result());
    EXPECT_TRUE(durablyStored(u"1"_s));
    EXPECT_TRUE(durablyStored(u"2"_s));
}

// A group whose sync fails is not durable: every commit in it fails, none is seen, not even by
// the back end's next read, and the store goes on committing.
TEST_F(CommitGroupTest, AFailedSyncFailsEveryCommitOfItsGroupAndShowsNone)
{
    SyncCountingVfs counting;
    auto server = open();
    counting.onSync([](const char *name) { return isLog(name) ? SQLITE_IOERR_FSYNC : SQLITE_OK; });
    auto first = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    auto second = start(*server, {setWrite(u"t/2"_s, fields({{u"n"_s, 2}}))});
    auto later = std::make_unique<CommitProbe>(
        server->commitWithNextGroup({setWrite(u"t/3"_s, fields({}))}));
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done() && later->done(); }));
    counting.onSync({});
    for (const auto *commit : {first.get(), second.get(), later.get()})
        EXPECT_THROW(commit->result(), StoreException);
    for (const QString &id : {u"1"_s, u"2"_s, u"3"_s}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(durablyStored(id));
        EXPECT_FALSE(endedAtOnce(server->batchGet(kBackEnd, {u"t/"_s + id})).front().has_value());
    }
    auto retry = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    ASSERT_TRUE(waitUntil([&] { return retry->done(); }));
    EXPECT_NO_THROW(retry->result());
    EXPECT_TRUE(durablyStored(u"1"_s));
}

// A commit that arrives while a group's sync runs is not taken into that group: it waits for a
// sync of its own, which starts only after the first one returned.
TEST_F(CommitGroupTest, ACommitArrivingDuringASyncGoesInTheNextGroup)
{
    SyncCountingVfs counting;
    auto server = open();
    auto first = start(*server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    std::unique_ptr<CommitProbe> arriving;
    std::vector<QString> syncing; // the documents each log sync of a group made durable
    QObject context;
    counting.onSync([&](const char *name) {
        if (!isLog(name))
            return SQLITE_OK;
        syncing.push_back(first->done() ? u"2"_s : u"1"_s);
        if (!arriving)
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    arriving = start(*server, {setWrite(u"t/2"_s, fields({{u"n"_s, 2}}))});
                },
                Qt::QueuedConnection);
        return SQLITE_OK;
    });
    ASSERT_TRUE(waitUntil([&] { return first->done(); }));
    EXPECT_TRUE(durablyStored(u"1"_s));
    ASSERT_TRUE(waitUntil([&] { return arriving && arriving->done(); }));
    counting.onSync({});
    EXPECT_NO_THROW(arriving->result());
    EXPECT_LT(first->result().changes.front().sequence,
              arriving->result().changes.front().sequence);
    EXPECT_EQ(syncing, (std::vector<QString> {u"1"_s, u"2"_s}));
}

// A copy committed with the next group is neither answered nor seen until a later commit's
// sync takes it along; the two share that sync, and with no later commit it ends on its own.
TEST_F(CommitGroupTest, ACommitWithTheNextGroupRidesTheNextCommitsSync)
{
    SyncCountingVfs counting;
    SqliteDocumentServer::Options options;
    options.deferredWait = std::chrono::hours(1);
    options.readers = 1; // a program's read then leaves the group open
    SqliteDocumentServer server(file(), options);
    CommitProbe copy(server.commitWithNextGroup({setWrite(u"c/1"_s, fields({{u"n"_s, 1}}))}));
    drainEvents();
    EXPECT_FALSE(copy.done());
    EXPECT_FALSE(committedInFile(file(), u"c"_s, u"1"_s));
    TaskProbe<std::vector<std::optional<StoredDocument>>> programRead(
        server.batchGet(kProgram, {u"c/1"_s}));
    ASSERT_TRUE(waitUntil([&] { return programRead.done(); }));
    EXPECT_FALSE(programRead.result().front().has_value());
    EXPECT_FALSE(copy.done());

    const long long syncsBefore = counting.syncs();
    auto token = start(server, {setWrite(u"t/1"_s, fields({{u"n"_s, 1}}))});
    ASSERT_TRUE(waitUntil([&] { return copy.done() && token->done(); }));
    EXPECT_EQ(counting.syncs() - syncsBefore, 1);
    EXPECT_NO_THROW(copy.result());
    EXPECT_TRUE(committedInFile(file(), u"c"_s, u"1"_s));
    EXPECT_TRUE(durablyStored(u"1"_s));

    // A wait for durability takes the copy along at once, as a commit does.
    CommitProbe alone(server.commitWithNextGroup({setWrite(u"c/2"_s, fields({{u"n"_s, 2}}))}));
    TaskProbe<void> waiting(server.durable());
    ASSERT_TRUE(waitUntil([&] { return alone.done() && waiting.done(); }));
    EXPECT_TRUE(committedInFile(file(), u"c"_s, u"2"_s));

    // With nothing else to ride, the copy is made durable after the wait.
    SqliteDocumentServer::Options shortWait;
    shortWait.deferredWait = std::chrono::milliseconds(20);
    QTemporaryDir folder;
    SqliteDocumentServer quiet(folder.path() + u"/documents.sqlite"_s, shortWait);
    CommitProbe lone(quiet.commitWithNextGroup({setWrite(u"c/3"_s, fields({{u"n"_s, 3}}))}));
    ASSERT_TRUE(waitUntil([&] { return lone.done(); }));
    EXPECT_NO_THROW(lone.result());
    EXPECT_TRUE(committedInFile(folder.path() + u"/documents.sqlite"_s, u"c"_s, u"3"_s));
}

} // namespace
} // namespace parvelo::commit_group_test
