/*
 * Measures how the document server's queries and durable writes slow down as collections grow from
 * 1,000 to 100,000 documents. For each size, measure builds a store file, reopens it, makes a copy
 * stripped of its index tables, and times the queries through timed, which turns the samples into
 * Figures. The writes come last, sent in turn to the server and to an UnindexedWriter on the copy,
 * since they change the token statuses that an earlier query relies on. printStoreScaling then
 * compares the sizes and prints whether each goal is met; wrong answers are reported by expect
 * without stopping the run.
 */
#include "bench/store_scaling.h"

#include "backend/store/sqlite_document_server.h"
#include "backend/store/value_codec.h"
#include "platform/store/query_spec.h"
#include "platform/value.h"

#include "bench/bench_documents.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLatin1Char>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::bench {

namespace {

const QString kPatients = u"patients_history/bench-clinic/patients"_s;
const QString kEntries = u"payment_ledgers/bench-clinic/entries"_s;
const QString kTokens = u"daily_queues/bench-queue/tokens"_s;
constexpr qint64 kFirstEntryMicros = 1'767'225'600'000'000;
constexpr qint64 kMinuteMicros = 60'000'000;

// Entry ids do not follow their times, so id order tells a ranged read nothing.
Value entryData(int n, int size)
{
    // 7919 is a prime that divides none of the sizes used, so the entries take every minute from 0
    // to size - 1 exactly once. At size 1,000, n = 1 falls on minute 919 and n = 2 on minute 838.
    // The range check in measure counts on there being no gaps or doubles. The product is taken in
    // 64 bits because an int would overflow from n = 271,182 up.
    const qint64 minute = (qint64(n) * 7919) % size;
    return Value(ValueMap {
        {u"createdAt"_s, Timestamp::fromMicros(kFirstEntryMicros + minute * kMinuteMicros)},
        {u"amountPaise"_s, 25000 + (n % 10) * 500},
        {u"kind"_s, u"receipt"_s},
        {u"method"_s, n % 3 ? u"cash"_s : u"upi"_s},
        {u"tokenNumber"_s, n % 200 + 1}});
}

// Most of a long day is served; the waiting tokens are the last tenth.
QString tokenStatus(int number, int size)
{
    // At size 1,000 the tokens 901 to 1,000 are waiting; measure works out the first waiting
    // number by the same sum.
    return number > size - size / 10 ? u"waiting"_s : u"completed"_s;
}

void build(SqliteDocumentServer &server, int size)
{
    constexpr int kBatch = 1000;
    const auto fill = [&](const QString &collection, const std::function<Value(int)> &data,
                          const std::function<QString(int)> &id) {
        for (int start = 0; start < size; start += kBatch) {
            std::vector<DocumentWrite> batch;
            for (int n = start; n < std::min(size, start + kBatch); ++n) {
                DocumentWrite write;
                write.path = collection + u'/' + id(n);
                write.data = data(n);
                batch.push_back(std::move(write));
            }
            server.commitWrites(batch);
        }
    };
    const auto paddedId = [](const char *prefix) {
        // The prefix is captured as a pointer, so it must outlive the returned function; the
        // string literals passed below do.
        return [prefix](int n) -> QString {
            return QString::fromLatin1(prefix) + u"%1"_s.arg(n, 6, 10, QLatin1Char('0'));
        };
    };
    fill(kPatients, patientData, paddedId("P-"));
    fill(
        kEntries, [size](int n) { return entryData(n, size); }, paddedId("E-"));
    // Tokens count from 1, and their ids are the plain number without padding. The write test in
    // measure builds its paths the same way, so it updates these documents and creates no new
    // ones.
    fill(
        kTokens, [size](int n) { return tokenData(n + 1, tokenStatus(n + 1, size)); },
        [](int n) { return QString::number(n + 1); });
}

// Times are in microseconds; printFigures turns them into milliseconds.
struct Figures
{
    double p50 = 0;
    double p99 = 0;
    double mean = 0;
    std::size_t runs = 0;
};

Figures figuresOf(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        // Picks the sample at that share of the sorted list, which must not be empty. Of 200 runs,
        // p50 is index 100 and p99 index 198, the second slowest; of 20 pages, 19.8 is cut to 19,
        // so p99 is simply the slowest page. The min keeps a share of 1 inside the list.
        return micros[std::min(micros.size() - 1, std::size_t(share * double(micros.size())))];
    };
    double total = 0;
    for (double m : micros)
        total += m;
    return {at(0.5), at(0.99), total / double(micros.size()), micros.size()};
}

void printFigures(const char *name, const Figures &figures, const char *unit = "runs")
{
    std::printf("  %-52s p50 %9.3f ms  p99 %9.3f ms  (%zu %s)\n", name, figures.p50 / 1000.0,
                figures.p99 / 1000.0, figures.runs, unit);
}

// Times `body` once per run after one untimed run that warms SQLite's page cache.
Figures timed(int runs, const std::function<void(int)> &body)
{
    // The -1 lets a body tell the warming run from the timed ones, which count from 0; the paging
    // body uses it to start over.
    body(-1);
    std::vector<double> micros;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        body(run);
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return figuresOf(std::move(micros));
}

void expect(bool holds, const char *what, int size)
{
    if (!holds)
        std::printf("  !! %s gave a wrong answer at %d documents\n", what, size);
}

// A copy of a store file as one written before index rows existed: only the documents and
// the change log are left.
void dropIndexTables(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    // The names are gathered and the SELECT finalized before anything is dropped, since SQLite
    // refuses to drop a table while a read is still open on the same connection.
    std::vector<QByteArray> tables;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                       "('documents', 'changes') AND name NOT LIKE 'sqlite_%'",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    for (const QByteArray &table : tables)
        sqlite3_exec(db, QByteArray("DROP TABLE \"" + table + '"').constData(), nullptr, nullptr,
                     nullptr);
    sqlite3_close(db);
}

// The server's durable write as it was before index rows, in raw SQLite: the last commit
// time, the old bytes for the change log, the upsert and the log row in one transaction. It
// leaves out only the decoding and encoding the server does, so it flatters the index a little.
struct UnindexedWriter
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *lastCommit = nullptr;
    sqlite3_stmt *before = nullptr;
    sqlite3_stmt *upsert = nullptr;
    sqlite3_stmt *log = nullptr;
    // Once set it stays set through later writes, so measure needs to look at it only once, after
    // the loop.
    bool failed = false;

    explicit UnindexedWriter(const QString &file)
    {
        sqlite3_open(file.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        // In WAL mode, FULL syncs the log at each commit, so the time of a write includes reaching
        // the disk.
        sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT commit_time FROM changes ORDER BY seq DESC LIMIT 1", -1,
                           &lastCommit, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT data, create_time FROM documents WHERE parent = ?1 AND id = ?2",
                           -1, &before, nullptr);
        // ?4 fills both times of a new row. On a conflict create_time is not in the SET list, so
        // an existing document keeps the one it had.
        sqlite3_prepare_v2(db,
                           "INSERT INTO documents (parent, id, data, create_time, update_time) "
                           "VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT (parent, id) DO UPDATE SET "
                           "data = excluded.data, update_time = excluded.update_time",
                           -1, &upsert, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO changes (commit_time, path, before, after, create_time) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &log, nullptr);
    }
    ~UnindexedWriter()
    {
        for (sqlite3_stmt *stmt : {lastCommit, before, upsert, log})
            sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    UnindexedWriter(const UnindexedWriter &) = delete;
    UnindexedWriter &operator=(const UnindexedWriter &) = delete;

    // For the statements whose rows nobody reads. The two SELECTs are stepped by hand in write,
    // because their columns must be read before the reset.
    void step(sqlite3_stmt *stmt)
    {
        const int rc = sqlite3_step(stmt);
        failed = failed || (rc != SQLITE_ROW && rc != SQLITE_DONE);
        sqlite3_reset(stmt);
    }

    void write(const QByteArray &parent, const QByteArray &id, const QByteArray &data)
    {
        const QByteArray path = parent + '/' + id;
        // The call stands to the left of the || so that it runs even when an earlier write failed;
        // the other way round, a set flag would skip BEGIN, and COMMIT below likewise.
        failed
            = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK || failed;
        qint64 commitTime = QDateTime::currentMSecsSinceEpoch() * 1000;
        // Keeps commit times strictly rising even when two writes share a millisecond or the clock
        // steps back. With the last commit at 1,000,000 and the clock at 1,000 ms, this write gets
        // 1,000,001.
        if (sqlite3_step(lastCommit) == SQLITE_ROW)
            commitTime = std::max(commitTime, sqlite3_column_int64(lastCommit, 0) + 1);
        sqlite3_reset(lastCommit);
        // SQLITE_STATIC leaves SQLite holding the caller's pointers without a copy. That holds
        // here because each statement is stepped before this call returns and bound afresh before
        // its next step.
        sqlite3_bind_text(before, 1, parent.constData(), int(parent.size()), SQLITE_STATIC);
        sqlite3_bind_text(before, 2, id.constData(), int(id.size()), SQLITE_STATIC);
        QByteArray old;
        qint64 createTime = commitTime;
        if (sqlite3_step(before) == SQLITE_ROW) {
            // A deep copy, as the reset below invalidates the column's memory and the bytes are
            // needed for the log row. A document not yet there keeps the defaults: no old bytes,
            // and the commit time as its create time.
            old = QByteArray(static_cast<const char *>(sqlite3_column_blob(before, 0)),
                             sqlite3_column_bytes(before, 0));
            createTime = sqlite3_column_int64(before, 1);
        }
        sqlite3_reset(before);
        sqlite3_bind_text(upsert, 1, parent.constData(), int(parent.size()), SQLITE_STATIC);
        sqlite3_bind_text(upsert, 2, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_blob(upsert, 3, data.constData(), int(data.size()), SQLITE_STATIC);
        sqlite3_bind_int64(upsert, 4, commitTime);
        step(upsert);
        sqlite3_bind_int64(log, 1, commitTime);
        sqlite3_bind_text(log, 2, path.constData(), int(path.size()), SQLITE_STATIC);
        sqlite3_bind_blob(log, 3, old.constData(), int(old.size()), SQLITE_STATIC);
        sqlite3_bind_blob(log, 4, data.constData(), int(data.size()), SQLITE_STATIC);
        sqlite3_bind_int64(log, 5, createTime);
        step(log);
        failed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || failed;
    }
};

// One size's results. The Figures hold microseconds, the opening time milliseconds.
struct SizeFigures
{
    Figures equality;
    Figures range;
    Figures composite;
    Figures paging;
    Figures write;
    Figures unindexedWrite;
    double indexingOpenMillis = 0;
};

SizeFigures measure(const QString &file, int size, double rawWriteMicros)
{
    QElapsedTimer building;
    building.start();
    auto server = std::make_unique<SqliteDocumentServer>(file);
    build(*server, size);
    const double buildSeconds = double(building.elapsed()) / 1000.0;
    server.reset();
    const QString unindexedFile = file + u".unindexed"_s;
    // Copied while no server has the file open. QFile::copy does not overwrite an existing file,
    // which is one reason the copy is removed at the end.
    QFile::copy(file, unindexedFile);
    dropIndexTables(unindexedFile);
    QElapsedTimer opening;
    opening.start();
    server = std::make_unique<SqliteDocumentServer>(file);
    const double openMillis = double(opening.nsecsElapsed()) / 1e6;
    std::printf("\n%d documents a collection (built in %.2f s, reopened in %.1f ms)\n", size,
                buildSeconds, openMillis);

    // The same number of runs at every size, so that the p99s compared are the same rank; a
    // store whose queries scan takes minutes at 100,000.
    const int runs = 200;
    // A fixed seed, set anew for each size, so that every run of the benchmark draws the same
    // sequence.
    std::mt19937 random(12);
    SizeFigures result;

    result.equality = timed(runs, [&](int) {
        // Two patients share each phone, so there are size / 2 families and a lookup must find
        // exactly two, well under the limit.
        const int family = int(random() % unsigned(size / 2));
        QuerySpec spec;
        spec.collectionPath = kPatients;
        spec.filters = {{u"phone"_s, WhereOp::isEqualTo, Value(phoneOfFamily(family))}};
        spec.limit = 51;
        expect(server->query(spec).size() == 2, "the phone lookup", size);
    });
    printFigures("equality: patients by phone, limit 51", result.equality);

    result.range = timed(runs, [&](int) {
        // The start lies in the first half and the range is a quarter long, so it ends inside the
        // data: at size 1,000, from is at most 499 and the end at most 749. With one entry a
        // minute, the page is always full and its first entry falls exactly on the start.
        const qint64 from = random() % unsigned(size / 2);
        QuerySpec spec;
        spec.collectionPath = kEntries;
        spec.filters = {
            {u"createdAt"_s, WhereOp::isGreaterThanOrEqualTo,
             Value(Timestamp::fromMicros(kFirstEntryMicros + from * kMinuteMicros))},
            {u"createdAt"_s, WhereOp::isLessThan,
             Value(Timestamp::fromMicros(kFirstEntryMicros + (from + size / 4) * kMinuteMicros))}};
        spec.orders = {{u"createdAt"_s, false}};
        spec.limit = 20;
        const auto page = server->query(spec);
        expect(page.size() == 20
                   && page.front().data[u"createdAt"].toTimestamp()
                       == Timestamp::fromMicros(kFirstEntryMicros + from * kMinuteMicros),
               "the ranged page", size);
    });
    printFigures("range: entries by createdAt in a range, 20 a page", result.range);

    result.composite = timed(runs, [&](int) {
        QuerySpec spec;
        spec.collectionPath = kTokens;
        spec.filters = {{u"status"_s, WhereOp::isEqualTo, Value(u"waiting"_s)}};
        spec.orders = {{u"tokenNumber"_s, false}};
        spec.limit = 2;
        const auto page = server->query(spec);
        // 901 at size 1,000. This holds only while no token has been changed, so the test must run
        // before the writes below.
        const int first = size - size / 10 + 1;
        expect(page.size() == 2 && page.front().data[u"tokenNumber"].toInt() == first,
               "the waiting-token page", size);
    });
    printFigures("composite: waiting tokens by tokenNumber, 2 a page", result.composite);

    // Each page starts after the last document of the one before, as a screen pages.
    {
        // 20 pages of 50 are 1,000 patients, the whole of the smallest collection; more pages
        // would run past its end and fail the count.
        constexpr int kPages = 20;
        constexpr int kPageSize = 50;
        QuerySpec spec;
        spec.collectionPath = kPatients;
        spec.orders = {{u"phone"_s, false}};
        spec.limit = kPageSize;
        int read = 0;
        bool ordered = true;
        QString lastPhone;
        result.paging = timed(kPages, [&](int run) {
            // The warming run reads page one and moves the cursor on, so run 0 clears it again and
            // the timed pages start from the top. Later runs find the cursor that the run before
            // left in spec.
            if (run <= 0) {
                spec.start.reset();
                read = 0;
                lastPhone.clear();
            }
            const auto page = server->query(spec);
            for (const auto &document : page) {
                const QString phone = document.data[u"phone"].text();
                // Equal phones are allowed, since two patients share each one.
                ordered = ordered && phone >= lastPhone;
                lastPhone = phone;
            }
            read += int(page.size());
            if (!page.empty())
                spec.start
                    = QuerySpec::Cursor {queryengine::cursorValues(spec, page.back()), false};
        });
        expect(ordered && read == kPages * kPageSize, "paging by phone", size);
        printFigures("paging: patients by phone, 50 a page, each page", result.paging, "pages");
    }

    // Each write moves a token's status and back, so that index rows change as the queue's
    // writes change them. The same write goes to the copy without index rows, alternating
    // which goes first, so that both see the same disk.
    {
        // The block closes this connection before the server opens the same file further down.
        UnindexedWriter unindexed(unindexedFile);
        std::vector<bool> skipped(std::size_t(size) + 1);
        const QByteArray parent = kTokens.toUtf8();
        std::vector<double> indexedMicros;
        std::vector<double> unindexedMicros;
        for (int run = -1; run < 100; ++run) {
            const int number = int(random() % unsigned(size)) + 1;
            // Flipping the mark makes each write a real change of status: token 950 of 1,000 goes
            // from waiting to skipped, and back to waiting when it is next drawn. The vector has
            // one spare slot because numbers start at 1.
            skipped[number] = !skipped[number];
            const Value data
                = tokenData(number, skipped[number] ? u"skipped"_s : tokenStatus(number, size));
            const QByteArray encoded = valuecodec::encode(data);
            DocumentWrite write;
            write.path = kTokens + u'/' + QString::number(number);
            write.data = data;
            QElapsedTimer timer;
            for (int turn = 0; turn < 2; ++turn) {
                timer.start();
                // Even runs write to the indexed store first, odd ones to the copy. The untimed
                // run -1 counts as odd: its remainder is -1 on the first turn, which is not 0, and
                // 0 on the second. Either way each store gets one write a run.
                const bool indexed = (turn + run) % 2 == 0;
                if (indexed)
                    server->commitWrites({write});
                else
                    unindexed.write(parent, QByteArray::number(number), encoded);
                if (run >= 0)
                    (indexed ? indexedMicros : unindexedMicros)
                        .push_back(double(timer.nsecsElapsed()) / 1000.0);
            }
        }
        expect(!unindexed.failed, "the write without index rows", size);
        result.write = figuresOf(std::move(indexedMicros));
        result.unindexedWrite = figuresOf(std::move(unindexedMicros));
    }
    printFigures("write: one token's status set, durable commit", result.write);
    printFigures("the same write without index rows (raw SQLite)", result.unindexedWrite);
    std::printf("  %-52s %9.2f ×\n", "write / the same write without index rows (p50s)",
                result.write.p50 / result.unindexedWrite.p50);
    std::printf("  %-52s %9.2f ×\n", "write / raw SQLite upsert of the same bytes (means)",
                result.write.mean / rawWriteMicros);

    server.reset();
    opening.restart();
    // Opens the copy whose index tables were dropped, so this time can be set against the plain
    // reopening printed at the top.
    server = std::make_unique<SqliteDocumentServer>(unindexedFile);
    result.indexingOpenMillis = double(opening.nsecsElapsed()) / 1e6;
    server.reset();
    QFile::remove(unindexedFile);
    std::printf("  %-52s %9.1f ms\n", "open of the copy without index rows, building them",
                result.indexingOpenMillis);
    return result;
}

} // namespace

void printStoreScaling(const QString &folder, double rawWriteMicros)
{
    std::printf("\nQueries and writes as a collection grows (server calls, durable commits)\n");
    std::vector<SizeFigures> sizes;
    // The order matters: the first and last entries are taken below as the smallest and the
    // largest size.
    for (int size : {1000, 10'000, 100'000})
        sizes.push_back(measure(folder + u"/scale-%1.sqlite"_s.arg(size), size, rawWriteMicros));
    // The member pointer picks which Figures to compare, so one lambda serves every measurement.
    const auto growth = [&](const char *name, Figures SizeFigures::*figures) {
        std::printf("  %-52s %9.2f ×\n", name,
                    (sizes.back().*figures).p99 / (sizes.front().*figures).p99);
    };
    std::printf("\np99 at 100,000 documents over p99 at 1,000\n");
    growth("equality: patients by phone", &SizeFigures::equality);
    growth("range: entries by createdAt", &SizeFigures::range);
    growth("composite: waiting tokens by tokenNumber", &SizeFigures::composite);
    growth("paging: patients by phone, each page", &SizeFigures::paging);
    growth("write: one token set", &SizeFigures::write);

    const auto verdict = [](const char *name, double figure, double goal, const char *unit) {
        std::printf("  %-54s %9.2f %s  (goal ≤ %.1f %s)  %s\n", name, figure, unit, goal, unit,
                    figure <= goal ? "goal met" : "GOAL MISSED");
    };
    const SizeFigures &small = sizes.front();
    const SizeFigures &large = sizes.back();
    std::printf("\nGoals\n");
    verdict("equality: p99 at 100,000", large.equality.p99 / 1000.0, 2.0, "ms");
    verdict("equality: p99 at 100,000 over p99 at 1,000", large.equality.p99 / small.equality.p99,
            1.5, "×");
    verdict("range: p99 at 100,000", large.range.p99 / 1000.0, 2.0, "ms");
    verdict("range: p99 at 100,000 over p99 at 1,000", large.range.p99 / small.range.p99, 1.5, "×");
    verdict("composite: p99 at 100,000", large.composite.p99 / 1000.0, 2.0, "ms");
    verdict("composite: p99 at 100,000 over p99 at 1,000",
            large.composite.p99 / small.composite.p99, 1.5, "×");
    // Matched to sizes by index, so there must be one name for each size in the loop above, in the
    // same order.
    const char *writeNames[] = {"write / the same without index rows (p50s), 1,000",
                                "write / the same without index rows (p50s), 10,000",
                                "write / the same without index rows (p50s), 100,000"};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        verdict(writeNames[i], sizes[i].write.p50 / sizes[i].unindexedWrite.p50, 1.5, "×");
    verdict("open without index rows at 100,000, building them", large.indexingOpenMillis / 1000.0,
            10.0, "s");
}

} // namespace parvelo::bench
