/*
 * Runs SqliteDocumentServer on a database file in a temporary folder and checks what it stores and
 * reports: commit times, projections, the change log, trigger claims and durability. Some tests
 * open two servers in one process; others start the helper program at PARVELO_STORE_CHILD, so that
 * processes share the file or its writer can be killed. Triggers and listeners report through the
 * event loop, so a test commits, then waits with waitUntil or drains events before it counts. A
 * few tests also look below the server, with plain SQLite or the support fixtures.
 */
#include "backend/store/sqlite_document_server.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "support/async/store_test_support.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/index_rows.h"
#include "support/fixtures/sync_counting_vfs.h"

#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>

namespace parvelo::sqlite_document_server_test {
namespace {

using test::fields;

using namespace test;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Leaves kind at its default, under which the data is stored at the path; a delete has to set kind
// itself, as the trigger test does.
DocumentWrite setWrite(const QString &path, Value data)
{
    DocumentWrite write;
    write.path = path;
    write.data = std::move(data);
    return write;
}

class SqliteDocumentServerTest : public testing::Test
{
protected:
    // Each call makes a new server on the same file, so two calls in one test give two servers
    // that share a store. The clock is passed as a bare pointer: declare it before the server, so
    // that it is destroyed after it.
    std::unique_ptr<SqliteDocumentServer> open(const Clock *clock = nullptr)
    {
        SqliteDocumentServer::Options options;
        options.clock = clock;
        // Short, so that a test waiting for another server's or process's commits does not sit out
        // a long poll.
        options.pollInterval = 10ms;
        options.indexes = declaredIndexes();
        // Added to the declared indexes, with the same fields and directions as the projection
        // test's query: status, then name descending.
        options.indexes->push_back({u"t"_s, {{u"status"_s, false}, {u"name"_s, true}}});
        return std::make_unique<SqliteDocumentServer>(file(), options);
    }
    // Nothing in the fixture creates the store subfolder, so the first server opened has to.
    QString file() const { return _folder.path() + u"/store/documents.sqlite"_s; }

    // The fixture owns the process; the returned pointer is borrowed and good until the test
    // object is destroyed. It is never null, even if the start failed, which the expectation
    // reports.
    QProcess *startChild(const QStringList &arguments)
    {
        auto *child = new QProcess;
        _children.emplace_back(child);
        child->start(QString::fromUtf8(PARVELO_STORE_CHILD), arguments);
        EXPECT_TRUE(child->waitForStarted(10'000));
        return child;
    }

    // Declared before the children, so destroyed after them: a QProcess still running is killed by
    // its destructor before the folder with its database is removed.
    QTemporaryDir _folder;
    std::vector<std::unique_ptr<QProcess>> _children;
};

TEST_F(SqliteDocumentServerTest, CommitTimesComeFromTheClockAndNeverGoBack)
{
    // One microsecond past a whole second, so a time cut to milliseconds or seconds on its way
    // through the file would fail the comparisons below.
    ManualClock clock(Timestamp::fromMicros(1'767'225'600'000'001));
    auto server = open(&clock);
    auto first = server->commitWrites(
        {setWrite(u"a/1"_s, fields({{u"at"_s, FieldValue::serverTimestamp()}}))});
    EXPECT_EQ(first.commitTime, clock.now());
    // The placeholder is stored as the time of the commit that carried it, the same value the
    // result reports.
    EXPECT_EQ(server->getDocuments({u"a/1"_s}).front()->data[u"at"], Value(clock.now()));

    // With the clock a second behind, the second commit takes the last commit time plus one
    // microsecond: it ends in 000'002 where the first ended in 000'001.
    clock.setNow(clock.now() - 1s);
    auto second = server->commitWrites({setWrite(u"a/1"_s, fields({{u"x"_s, 1}}))});
    EXPECT_EQ(second.commitTime, first.commitTime + 1us);
    const auto stored = server->getDocuments({u"a/1"_s}).front();
    // The second write replaces the whole document, yet the creation time stays that of the first.
    EXPECT_EQ(stored->createTime, first.commitTime);
    EXPECT_EQ(stored->updateTime, second.commitTime);
}

TEST_F(SqliteDocumentServerTest, AProjectionMatchesLikeTheFullQueryAndKeepsOnlyTheNamedFields)
{
    auto server = open();
    // Document 2 fails the filter, and document 3 matches but has no n. Document 4 matches too but
    // lies in q/b/t, so it would show up if the lookup went by the last collection name alone.
    server->commitWrites({
        setWrite(u"q/a/t/1"_s, fields({{u"status"_s, "waiting"}, {u"n"_s, 1}, {u"name"_s, "A"}})),
        setWrite(u"q/a/t/2"_s, fields({{u"status"_s, "done"}, {u"n"_s, 2}, {u"name"_s, "B"}})),
        setWrite(u"q/a/t/3"_s, fields({{u"status"_s, "waiting"}, {u"name"_s, "C"}})),
        setWrite(u"q/b/t/4"_s, fields({{u"status"_s, "waiting"}, {u"n"_s, 4}})),
    });
    QuerySpec waiting;
    waiting.collectionPath = u"q/a/t"_s;
    waiting.filters.push_back({u"status"_s, WhereOp::isEqualTo, Value(u"waiting"_s)});
    waiting.orders.push_back({u"name"_s, true});

    const auto full = server->query(waiting);
    // Only n is asked for; status and name come along because the filter and the order use them.
    const auto projected = server->query(waiting, {u"n"_s});
    ASSERT_EQ(projected.size(), full.size());
    // Name descending puts C before A. C has no n, so the projection must leave it out rather than
    // fill it in.
    const std::vector<Value> expected {
        fields({{u"status"_s, "waiting"}, {u"name"_s, "C"}}),
        fields({{u"status"_s, "waiting"}, {u"n"_s, 1}, {u"name"_s, "A"}})};
    for (std::size_t i = 0; i < projected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(projected[i].path, full[i].path);
        EXPECT_EQ(projected[i].updateTime, full[i].updateTime);
        // Only the fields named or filtered and ordered on, whatever order the codec keeps.
        EXPECT_EQ(projected[i].data[u"n"], expected[i][u"n"]);
        EXPECT_EQ(projected[i].data[u"status"], expected[i][u"status"]);
        EXPECT_EQ(projected[i].data[u"name"], expected[i][u"name"]);
        // Catches extra fields, which the three lookups above would not notice.
        EXPECT_EQ(projected[i].data.map().size(), expected[i].map().size());
    }
    // Index 1 is document A, the one that has n stored. Index 0 never had it and would prove
    // nothing.
    EXPECT_FALSE(server->query(waiting, {}).at(1).data.contains(u"n"));
}

TEST_F(SqliteDocumentServerTest, IdsKeysAndTextsStartingWithUFEFFComeBackAsWritten)
{
    // Inside a document U+FEFF is a character like any other; a reader that took it for a byte
    // order mark would list the document under another id and drop it from its texts.
    auto server = open();
    // Two marks in a row, so that stripping just the first would still change the path.
    const QString path = u"f/\uFEFF\uFEFF1"_s;
    const Value data = fields({{u"\uFEFFname"_s, u"\uFEFFA"_s}});
    server->commitWrites({setWrite(path, data)});
    // A query, because its paths come out of the store; a lookup by path already knows the path it
    // asks for.
    QuerySpec all;
    all.collectionPath = u"f"_s;
    const auto found = server->query(all);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, path);
    EXPECT_EQ(found[0].data, data);
}

TEST_F(SqliteDocumentServerTest, ATriggerRunsOncePerCommittedChangeAcrossServers)
{
    // Both servers use one file and both register the same recorder. Four changes must therefore
    // give four calls in total, not eight, whichever server claims each one.
    auto serverA = open();
    auto serverB = open();
    QHash<QString, int> runs;
    std::vector<DocumentChange> seen;
    const auto record = [&](const DocumentChange &change) {
        ++runs[change.path];
        seen.push_back(change);
    };
    auto triggerA = serverA->addWriteTrigger(record);
    auto triggerB = serverB->addWriteTrigger(record);

    serverA->commitWrites(
        {setWrite(u"q/1"_s, fields({{u"n"_s, 1}})), setWrite(u"q/2"_s, fields({{u"n"_s, 2}}))});
    serverB->commitWrites({setWrite(u"q/1"_s, fields({{u"n"_s, 10}}))});
    // A delete names only its path; data stays unset.
    DocumentWrite removal;
    removal.kind = DocumentWrite::Kind::Delete;
    removal.path = u"q/2"_s;
    serverA->commitWrites({removal});

    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    // Four calls have arrived by now. These extra rounds give both servers the chance to run a
    // change a second time, which the count below would then show.
    for (int i = 0; i < 5; ++i) {
        serverA->pollChanges();
        serverB->pollChanges();
        drainEvents();
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(runs.value(u"q/1"_s), 2);
    EXPECT_EQ(runs.value(u"q/2"_s), 2);
    // Two servers deliver in no fixed order between them, so the calls are put in commit order
    // first. Index 2 is then the write that took q/1 from 1 to 10, and index 3 the delete of q/2,
    // with a before and no after.
    std::sort(seen.begin(), seen.end(),
              [](const auto &a, const auto &b) { return a.sequence < b.sequence; });
    EXPECT_EQ(seen[2].before->data, fields({{u"n"_s, 1}}));
    EXPECT_EQ(seen[2].after->data, fields({{u"n"_s, 10}}));
    EXPECT_FALSE(seen[3].after.has_value());
    EXPECT_EQ(seen[3].before->data, fields({{u"n"_s, 2}}));
}

TEST_F(SqliteDocumentServerTest, AStoreThatStaysOpenKeepsOnlyTheRecentChangeLog)
{
    SqliteDocumentServer::Options options;
    // Nothing here has to survive a crash, so the 250 commits need not wait for the disk.
    options.durable = false;
    options.pollInterval = 10ms;
    SqliteDocumentServer server(file(), options);
    int handled = 0;
    auto trigger = server.addWriteTrigger([&](const DocumentChange &) { ++handled; });
    constexpr int kCommits = 250;
    constexpr int kWritesEach = 50;
    for (int commit = 0; commit < kCommits; ++commit) {
        std::vector<DocumentWrite> writes;
        // The same 50 paths are overwritten each time: the store holds 50 documents while the log
        // receives 250 * 50 = 12,500 changes.
        for (int i = 0; i < kWritesEach; ++i)
            writes.push_back(setWrite(u"q/%1"_s.arg(i), fields({{u"n"_s, commit}})));
        server.commitWrites(writes);
        drainEvents();
    }
    // Every change must have reached the trigger before the rows are counted; one trimmed from the
    // log too early would make this wait fail.
    ASSERT_TRUE(waitUntil([&] { return handled == kCommits * kWritesEach; }));

    sqlite3 *db = nullptr;
    // A second, read-only connection while the server is still open, so the count shows trimming
    // done during use and not at closing.
    ASSERT_EQ(sqlite3_open_v2(file().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt *count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM changes", -1, &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    const qint64 kept = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    // 12,500 changes made; the last 10,000 stay for processes that follow the log.
    EXPECT_GE(kept, 10'000);
    // The slack of 1,000 rows, twenty commits' worth, lets trimming lag behind the commits.
    EXPECT_LE(kept, 11'000);
}

TEST_F(SqliteDocumentServerTest, AWriteFromASecondProcessReachesListenersAndTriggers)
{
    auto server = std::shared_ptr<SqliteDocumentServer>(open());
    int triggerRuns = 0;
    auto trigger = server->addWriteTrigger([&](const DocumentChange &change) {
        if (change.path == u"shared/x"_s)
            ++triggerRuns;
    });
    Firestore store(server);
    std::vector<Value> values;
    auto listener = store.doc(u"shared/x"_s)
                        .addSnapshotListener(MetadataChanges::Exclude,
                                             {[&](const DocumentSnapshot &snapshot) {
                                                 values.push_back(snapshot[u"value"]);
                                             }});
    // The first snapshot comes before the child writes. It shows that the listener is in place,
    // and it makes values.back() valid in the waits below.
    ASSERT_TRUE(waitUntil([&] { return values.size() == 1; }));

    QProcess *child = startChild({u"write"_s, file(), u"shared/x"_s, u"from the other window"_s});
    ASSERT_TRUE(child->waitForFinished(30'000));
    ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();

    ASSERT_TRUE(waitUntil([&] { return values.back() == Value(u"from the other window"_s); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return triggerRuns == 1; }, 30s));
    // One more poll after the first run, to catch the change being handed to the trigger twice.
    server->pollChanges();
    drainEvents();
    EXPECT_EQ(triggerRuns, 1);
}

// A claim lost to a power cut only runs a trigger again, so only the data commit may cost a
// sync; and the commits after a claim must still be durable.
TEST_F(SqliteDocumentServerTest, ATriggersClaimAddsNoDiskSyncToTheCommitItFollows)
{
    constexpr int kCommits = 20;
    // Each run has a file of its own, so the two counts differ only by the trigger.
    const auto syncsFor = [&](const QString &name, bool withTrigger) {
        int handled = 0;
        const long long syncs = syncsOfCommits(
            _folder.filePath(name), kCommits, withTrigger,
            [](int n) {
                return setWrite(u"t/%1"_s.arg(n), fields({{u"n"_s, n}}));
            },
            &handled);
        EXPECT_EQ(handled, withTrigger ? kCommits : 0);
        return syncs;
    };
    const long long bare = syncsFor(u"bare.sqlite"_s, false);
    const long long claimed = syncsFor(u"claimed.sqlite"_s, true);
    // At least one sync for each commit also proves that the counting works; two counts of zero
    // would pass the comparison that follows.
    EXPECT_GE(bare, kCommits);
    EXPECT_EQ(claimed, bare);
}

// Two program windows and the admin command on one folder: each writes while it follows the
// others, and none may give up following or lose a write.
TEST_F(SqliteDocumentServerTest, ThreeProcessesWritingAndFollowingSeeEveryChangeInOrder)
{
    constexpr int kProcesses = 3;
    constexpr int kEach = 150;
    constexpr int kTotal = kProcesses * kEach;
    open(); // create the file before the children race for it
    std::vector<QProcess *> children;
    for (int i = 0; i < kProcesses; ++i)
        children.push_back(startChild(
            {u"race"_s, file(), u"p%1"_s.arg(i), QString::number(kEach), QString::number(kTotal)}));
    // All children must report ready before any is released, otherwise the first could finish its
    // writes before the last had opened the file.
    for (QProcess *child : children) {
        while (!child->canReadLine())
            ASSERT_TRUE(child->waitForReadyRead(30'000)) << "a child never got ready";
        ASSERT_EQ(child->readLine(), "ready\n");
    }
    for (QProcess *child : children) {
        child->write("g");
        ASSERT_TRUE(child->waitForBytesWritten(30'000));
    }

    // Changes are kept per process, to compare their order; claims are added up over all
    // processes, so a change claimed by two of them counts 2.
    std::vector<std::vector<std::pair<qint64, QString>>> seen(kProcesses);
    QHash<qint64, int> claims;
    for (int i = 0; i < kProcesses; ++i) {
        SCOPED_TRACE(i);
        QProcess *child = children[size_t(i)];
        ASSERT_TRUE(child->waitForFinished(180'000));
        const QByteArray errors = child->readAllStandardError();
        EXPECT_FALSE(errors.contains("Following the document store failed")) << errors.constData();
        ASSERT_EQ(child->exitCode(), 0) << errors.constData();
        for (const QByteArray &line : child->readAllStandardOutput().split('\n')) {
            // Two kinds of line count: "seen", a sequence and a path, and "claim" with a sequence.
            // The size checks skip anything else, including the empty piece that split leaves
            // after the last newline.
            const QList<QByteArray> parts = line.split(' ');
            if (parts.value(0) == "seen" && parts.size() == 3)
                seen[size_t(i)].emplace_back(parts[1].toLongLong(), QString::fromUtf8(parts[2]));
            else if (parts.value(0) == "claim" && parts.size() == 2)
                ++claims[parts[1].toLongLong()];
        }
    }

    auto server = open();
    QuerySpec all;
    all.collectionPath = u"race"_s;
    EXPECT_EQ(server->query(all).size(), size_t(kTotal));
    for (int i = 0; i < kProcesses; ++i) {
        SCOPED_TRACE(i);
        const auto &changes = seen[size_t(i)];
        ASSERT_EQ(changes.size(), size_t(kTotal));
        // Strictly rising numbers also rule out duplicates, so 450 entries are 450 different
        // changes.
        for (size_t n = 1; n < changes.size(); ++n)
            ASSERT_LT(changes[n - 1].first, changes[n].first) << "out of order at " << n;
        // Every process was told of the same changes in the same order.
        EXPECT_EQ(changes, seen.front());
    }
    // Each change ran one process's trigger, once; none is left for a newcomer to claim.
    for (const auto &[sequence, path] : seen.front())
        EXPECT_EQ(claims.value(sequence), 1) << path.toStdString();
    // With one claim for each change seen, an equal total leaves no claim for a sequence that
    // nobody saw.
    EXPECT_EQ(claims.size(), kTotal);
    int late = 0;
    auto trigger = server->addWriteTrigger([&](const DocumentChange &) { ++late; });
    server->pollChanges();
    drainEvents();
    EXPECT_EQ(late, 0);
}

// Killed while committing one at a time ("stream"), or in groups where every other commit
// rides the next one's sync ("grouped").
class KilledWriterTest : public SqliteDocumentServerTest,
                         public testing::WithParamInterface<const char *>
{ };

TEST_P(KilledWriterTest, AcknowledgedCommitsSurviveAKilledProcess)
{
    open(); // create the file before the child races for it
    QProcess *child = startChild({QString::fromUtf8(GetParam()), file()});
    int acknowledged = 0;
    // Holds an unfinished line between reads. If "ack 20" and "0\n" arrive apart, they must count
    // as 200, not as 20.
    QByteArray pending;
    const auto readAcks = [&] {
        pending += child->readAllStandardOutput();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            // The latest number stands for all before it, since the child counts its commits up
            // from 1.
            if (line.startsWith("ack "))
                acknowledged = line.mid(4).toInt();
        }
    };
    while (acknowledged < 200) {
        ASSERT_TRUE(child->waitForReadyRead(30'000)) << "the child stopped acknowledging";
        readAcks();
    }
    ::kill(pid_t(child->processId()), SIGKILL);
    // The writer has to be gone before the file is examined.
    ASSERT_TRUE(child->waitForFinished(30'000));
    readAcks(); // acknowledgements written before the kill
    ASSERT_GE(acknowledged, 200);
    {
        // Read before any open can check and rebuild the index.
        RawStoreFile raw(file());
        // Index rows as stored against rows worked out again from the documents. Two empty lists
        // would be equal too, hence the check that there are some.
        const auto rows = raw.storedRows();
        EXPECT_FALSE(rows.empty());
        EXPECT_EQ(rows, raw.recomputedRows());
    }

    auto server = open();
    QuerySpec all;
    all.collectionPath = u"stream"_s;
    const auto documents = server->query(all);
    // More documents than acknowledgements is fine: a commit can finish just before the kill with
    // its acknowledgement unsent. Fewer is a lost commit.
    ASSERT_GE(documents.size(), size_t(acknowledged));
    QSet<qint64> present;
    for (const auto &document : documents) {
        // The whole document follows from n, so a half-written one shows. For n = 7 the path is
        // stream/n7, the payload is 50 sevens and the last of 20 items is 7.
        const qint64 n = *document.data[u"n"].toInt();
        SCOPED_TRACE(document.path.toStdString());
        EXPECT_EQ(document.path, u"stream/n%1"_s.arg(n));
        EXPECT_EQ(document.data[u"payload"], Value(QString::number(n).repeated(50)));
        ASSERT_EQ(document.data[u"items"].list().size(), 20u);
        EXPECT_EQ(document.data[u"items"].list().back(), Value(n));
        present.insert(n);
    }
    for (int n = 1; n <= acknowledged; ++n)
        EXPECT_TRUE(present.contains(n)) << "acknowledged commit " << n << " is missing";
    const auto counter = server->getDocuments({u"stream_meta/counter"_s}).front();
    ASSERT_TRUE(counter.has_value());
    // The counter must match the number of documents. A commit that kept its document but lost its
    // counter update, or the reverse, would leave them apart.
    EXPECT_EQ(*counter->data[u"last"].toInt(), qint64(documents.size()));
}

// The parameter doubles as the test's name, so a new one must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writers, KilledWriterTest, testing::Values("stream", "grouped"),
                         [](const testing::TestParamInfo<const char *> &writer) {
                             return std::string(writer.param);
                         });

} // namespace
} // namespace parvelo::sqlite_document_server_test
