// Prints the document store's figures in one run on the same data: point write, point read,
// transaction commit, a paged query over 10,000 tokens, listener delivery latency, the ratio
// of a store write to a raw SQLite upsert of the same bytes, and what synchronous=FULL costs;
// then queries and writes at 1,000, 10,000 and 100,000 documents a collection, and paging
// through 50,000 documents by a field.
#include "backend/store/sqlite_document_server.h"
#include "backend/store/value_codec.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include "bench/bench_documents.h"
#include "bench/run_task.h"
#include "bench/store_paging.h"
#include "bench/store_scaling.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <optional>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::printLinearPaging;
using bench::printStoreScaling;
using bench::run;
using bench::tokenData;

// Times the same kind of token write through plain SQLite, the document server and the Firestore
// client, so that the ratios show what each layer adds. Timing starts its clock on construction,
// so each one is declared right before the loop it measures. The order in main matters: later
// parts reuse documents that earlier ones wrote, as the listener part updates the queue document
// the transactions worked on. Results are collected first and printed together, followed by the
// scaling and paging runs.
struct Timing
{
    QElapsedTimer timer;
    Timing() { timer.start(); }
    // The average over the operations: 300 writes in 60 ms are 200 µs each.
    double microsEach(int count) const { return double(timer.nsecsElapsed()) / 1000.0 / count; }
};

void report(const char *what, double micros)
{
    std::printf("%-58s %10.1f µs\n", what, micros);
}

// The same bytes upserted with plain SQLite, one durable transaction each.
double rawUpsertMicros(const QString &file, bool durable, int count)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    // In WAL mode FULL syncs the log at each commit, while NORMAL leaves the syncing to
    // checkpoints; the gap between the two is the price of durability.
    sqlite3_exec(db, durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", nullptr,
                 nullptr, nullptr);
    // WITHOUT ROWID keeps the rows in the primary key's own tree, so an upsert searches one tree
    // rather than an index and a table.
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS documents (parent TEXT NOT NULL, id TEXT NOT NULL,"
                 " data BLOB NOT NULL, PRIMARY KEY (parent, id)) WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO documents (parent, id, data) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (parent, id) DO UPDATE SET data = excluded.data",
                       -1, &stmt, nullptr);
    QList<QByteArray> encoded;
    // Encoded before the clock starts, so the raw figure holds SQLite's work and not the building
    // of the values.
    for (int n = 0; n < count; ++n)
        encoded.push_back(valuecodec::encode(tokenData(n)));
    const QByteArray parent = "daily_queues/q/tokens";
    Timing timing;
    for (int n = 0; n < count; ++n) {
        // The ids repeat every 50 writes: of 300, the first 50 insert rows and the other 250
        // replace them.
        const QByteArray id = QByteArray::number(n % 50);
        // An explicit transaction around each row gives each its own commit, to match the server's
        // one commit per write.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // SQLITE_STATIC tells SQLite not to copy the bytes, so parent, id and the encoded value
        // must stay alive and unchanged until the statement has run.
        sqlite3_bind_text(stmt, 1, parent.constData(), int(parent.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, encoded[n].constData(), int(encoded[n].size()), SQLITE_STATIC);
        sqlite3_step(stmt);
        // The statement must be reset before the next round, as SQLite refuses new bindings on one
        // that has been stepped and not reset.
        sqlite3_reset(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Taken before closing, because closing the last connection to a WAL database runs a
    // checkpoint that would be counted too.
    const double result = timing.microsEach(count);
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// Commits one write at a time over the same 50 ids as the raw upserts. The token data is built
// inside the timed loop.
double serverWriteMicros(SqliteDocumentServer &server, int count)
{
    Timing timing;
    for (int n = 0; n < count; ++n) {
        DocumentWrite write;
        write.path = u"daily_queues/q/tokens/%1"_s.arg(n % 50);
        write.data = tokenData(n);
        server.commitWrites({write});
    }
    return timing.microsEach(count);
}

// Reads the queue and writes the next revision within one transaction: a stored 4 becomes 5, and 5
// is returned. A revision that is absent or not an integer counts as 0. The parameters are taken
// by value because the coroutine suspends at the read and must own what it uses afterwards.
QCoro::Task<qint64> bumpRevision(Transaction tx, DocumentReference queue)
{
    auto reading = tx.get(queue);
    const auto snapshot = co_await reading;
    const qint64 revision = snapshot[u"transitionRevision"].toInt().value_or(0);
    tx.update(queue,
              Value(ValueMap {{u"transitionRevision"_s, revision + 1},
                              {u"updatedAt"_s, FieldValue::serverTimestamp()}}));
    co_return revision + 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the servers and so destroyed after them; the folder is deleted only once
    // their databases are no longer in use.
    QTemporaryDir folder;
    constexpr int writes = 300;

    std::printf("Document store benchmark (WAL, synchronous=FULL unless noted)\n\n");

    SqliteDocumentServer::Options fullOptions;
    auto server
        = std::make_shared<SqliteDocumentServer>(folder.path() + u"/full.sqlite"_s, fullOptions);
    SqliteDocumentServer::Options normalOptions;
    // The one setting in which the two servers differ, so their figures can be compared directly.
    normalOptions.durable = false;
    SqliteDocumentServer normalServer(folder.path() + u"/normal.sqlite"_s, normalOptions);

    // Each raw run has a file of its own, apart from the store's databases.
    const double rawFull = rawUpsertMicros(folder.path() + u"/raw_full.sqlite"_s, true, writes);
    const double rawNormal
        = rawUpsertMicros(folder.path() + u"/raw_normal.sqlite"_s, false, writes);
    const double storeFull = serverWriteMicros(*server, writes);
    const double storeNormal = serverWriteMicros(normalServer, writes);

    // Shares the durable server, which already holds the 50 tokens written above, so the client's
    // writes replace existing documents.
    Firestore store(server);
    double clientWrite = 0;
    {
        Timing timing;
        for (int n = 0; n < writes; ++n)
            run(store.doc(u"daily_queues/q/tokens/%1"_s.arg(n % 50)).set(tokenData(n)));
        clientWrite = timing.microsEach(writes);
    }
    double clientRead = 0;
    double serverRead = 0;
    {
        Timing timing;
        // Asking for the server source keeps the client from answering out of its cache; the
        // direct reads below fetch the same ids without the client.
        for (int n = 0; n < 2000; ++n)
            run(store.doc(u"daily_queues/q/tokens/%1"_s.arg(n % 50)).get(Source::Server));
        clientRead = timing.microsEach(2000);
        Timing direct;
        for (int n = 0; n < 2000; ++n)
            server->getDocuments({u"daily_queues/q/tokens/%1"_s.arg(n % 50)});
        serverRead = direct.microsEach(2000);
    }
    double transaction = 0;
    {
        const auto queue = store.doc(u"daily_queues/q"_s);
        // Sets the revision to 0 before the clock starts. The transactions then run one after
        // another, so none competes with another for the document.
        run(queue.set(Value(ValueMap {{u"transitionRevision"_s, 0}})));
        Timing timing;
        for (int n = 0; n < writes; ++n)
            run(store.runTransaction<qint64>(
                [queue](Transaction tx) { return bumpRevision(tx, queue); }));
        transaction = timing.microsEach(writes);
    }

    // 10,000 tokens of one day, read page by page from the server.
    for (int start = 0; start < 10'000; start += 500) {
        std::vector<DocumentWrite> batch;
        // Numbers run from 1: the batch starting at 9,500 writes tokens 9,501 to 10,000.
        for (int n = start; n < start + 500; ++n) {
            DocumentWrite write;
            write.path = u"daily_queues/big/tokens/%1"_s.arg(n + 1);
            write.data = tokenData(n + 1);
            batch.push_back(std::move(write));
        }
        server->commitWrites(batch);
    }
    const auto tokens = store.collection(u"daily_queues/big/tokens"_s);
    // Reads the whole collection page by page and times the pass as a single operation. Each page
    // is asked for from the unchanged base query, with the last document of the page before as its
    // cursor.
    const auto pagedPass = [&](const Query &base, int *pages) {
        std::optional<DocumentSnapshot> last;
        int read = 0;
        *pages = 0;
        Timing timing;
        while (true) {
            const auto page
                = run((last ? base.startAfterDocument(*last) : base).get(Source::Server));
            // Counted before the test for an empty page, so the closing empty read is included:
            // 10,000 tokens at 200 a page make 50 full pages and a 51st that ends the loop.
            ++*pages;
            read += int(page.size());
            if (page.empty())
                break;
            last = page.docs().back();
        }
        // A wrong total means the pages skipped or repeated tokens, and the time would then not be
        // that of a full pass.
        if (read != 10'000)
            std::printf("paged query read %d tokens instead of 10000\n", read);
        return timing.microsEach(1);
    };
    int idPages = 0;
    int numberPages = 0;
    const double byIdPass = pagedPass(tokens.limit(200), &idPages);
    const double byNumberPass
        = pagedPass(tokens.orderBy(u"tokenNumber"_s).limit(200), &numberPages);

    // Listener latency: from the commit of another client to the listener's callback.
    double latency = 0;
    {
        // A second client on the same server, so that the change does not come from the client
        // that is listening.
        Firestore other(server);
        const auto watched = store.doc(u"daily_queues/q"_s);
        int events = 0;
        QElapsedTimer since;
        double total = 0;
        auto sub
            = watched.addSnapshotListener(MetadataChanges::Exclude, {[&](const DocumentSnapshot &) {
                                              ++events;
                                              // The clock is invalid until the first round starts
                                              // it, so the initial snapshot adds nothing to the
                                              // total.
                                              if (since.isValid())
                                                  total += double(since.nsecsElapsed()) / 1000.0;
                                          }});
        bool first = false;
        // Waits for the initial snapshot; were it to arrive during the first round, it would be
        // taken for the answer to that round's write.
        while (events < 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        (void)first;
        constexpr int rounds = 100;
        for (int n = 0; n < rounds; ++n) {
            // Noted before the update because the callback may already run while the update is
            // being awaited; a count taken afterwards would wait for an event that had passed.
            const int before = events;
            // Started before the update is sent, so each round's time includes the commit as well
            // as the delivery.
            since.start();
            run(other.doc(u"daily_queues/q"_s).update(Value(ValueMap {{u"latency"_s, n}})));
            while (events == before)
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        latency = total / rounds;
    }

    report("point write, store client (set, acknowledged)", clientWrite);
    report("point write, server commit", storeFull);
    report("point write, raw SQLite upsert of the same bytes", rawFull);
    // The goal is only printed beside the ratio; it does not change the exit code.
    std::printf("%-58s %10.2f ×  (goal ≤ 3×)\n", "store write / raw upsert (server commit)",
                storeFull / rawFull);
    std::printf("%-58s %10.2f ×\n", "store write / raw upsert (client set)", clientWrite / rawFull);
    report("point read, store client (server source)", clientRead);
    report("point read, server", serverRead);
    report("transaction commit (read + update + server time)", transaction);
    std::printf("%-58s %10.1f ms  (%d pages)\n", "paged query, 10,000 tokens by id, 200 a page",
                byIdPass / 1000.0, idPages);
    std::printf("%-58s %10.1f ms  (%d pages)\n",
                "paged query, 10,000 tokens by tokenNumber, 200 a page", byNumberPass / 1000.0,
                numberPages);
    report("listener delivery latency (other client's write)", latency);
    std::printf("\nDurability: synchronous=FULL syncs the write-ahead log on every commit, so an\n"
                "acknowledged commit survives a power cut; NORMAL may lose the last commits.\n");
    report("server commit, synchronous=NORMAL", storeNormal);
    report("raw upsert, synchronous=NORMAL", rawNormal);
    // With a sync at each commit out of both sides, the ratio shows mostly the store's own
    // processing.
    std::printf("%-58s %10.2f ×\n", "store write / raw upsert, both NORMAL (CPU overhead)",
                storeNormal / rawNormal);
    std::printf("%-58s %10.2f ×\n", "cost of FULL over NORMAL (server commit)",
                storeFull / storeNormal);
    printStoreScaling(folder.path(), rawFull);
    printLinearPaging(folder.path());
    return 0;
}
