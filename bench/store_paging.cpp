/*
 * Times reading the same patients in phone order, page by page, through the store client and
 * through a plain SQLite table with an index. printLinearPaging fills a store file, reopens it and
 * runs storePass twice, then has buildRaw write a second file for two runs of rawPass. Both passes
 * hand their rows to an OrderCheck and return one time for every ten pages, so their vectors line
 * up by group when printed. A wrong order or count prints a warning and the run goes on.
 */
#include "bench/store_paging.h"

#include "backend/store/sqlite_document_server.h"
#include "backend/store/value_codec.h"
#include "platform/store/firestore.h"

#include "bench/bench_documents.h"
#include "bench/run_task.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLatin1Char>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::bench {

namespace {

// 500 pages in 50 groups. Both divisions must stay exact: a group's time is stored only at its
// tenth page, so a part group at the end would be lost, and printLinearPaging writes whole batches
// of 1,000.
constexpr int kDocuments = 50'000;
constexpr int kPageSize = 100;
constexpr int kPages = kDocuments / kPageSize;
constexpr int kPagesAGroup = 10;
const QString kPagedPatients = u"patients_history/bench-clinic/patients"_s;

QString patientId(int n)
{
    // Zero-padded to six digits, so 42 becomes P-000042 and ids sort as text in the order of their
    // numbers, which holds below 1,000,000.
    return u"P-%1"_s.arg(n, 6, 10, QLatin1Char('0'));
}

// The order the store promises: by phone, then by id among equal phones.
struct OrderCheck
{
    std::pair<QString, QString> last;
    int read = 0;
    bool ordered = true;

    void see(const QString &phone, const QString &id)
    {
        std::pair<QString, QString> key {phone, id};
        // The comparison is strict, so a row that comes twice, as when a page repeats the last row
        // of the one before, counts as out of order too. The first row has nothing before it and
        // passes; once false, the flag stays false.
        ordered = ordered && (read == 0 || last < key);
        last = std::move(key);
        ++read;
    }
    void report(const char *what) const
    {
        if (!ordered || read != kDocuments)
            std::printf("  !! %s read %d patients%s\n", what, read, ordered ? "" : " out of order");
    }
};

// Milliseconds for each group of ten pages.
std::vector<double> storePass(const std::shared_ptr<SqliteDocumentServer> &server)
{
    Firestore store(server);
    // Held const and reused: startAfterDocument gives a new query for each later page and leaves
    // this one without a cursor for page 0.
    const Query ordered = store.collection(kPagedPatients).orderBy(u"phone"_s).limit(kPageSize);
    std::optional<DocumentSnapshot> last;
    OrderCheck check;
    std::vector<double> groups;
    QElapsedTimer timer;
    for (int page = 0; page < kPages; ++page) {
        if (page % kPagesAGroup == 0)
            timer.start();
        const QuerySnapshot snapshot
            = run((last ? ordered.startAfterDocument(*last) : ordered).get(Source::Server));
        for (const DocumentSnapshot &document : snapshot.docs())
            check.see(document.data()[u"phone"].text(), document.id());
        if (!snapshot.docs().empty())
            last = snapshot.docs().back();
        // Pages 9, 19, 29 and so on close a group. Its time takes in the order check as well as
        // the reads, here and in rawPass.
        if (page % kPagesAGroup == kPagesAGroup - 1)
            groups.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    check.report("paging through the store");
    run(store.terminate());
    return groups;
}

// A plain table with an index on the field.
void buildRaw(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    // The index holds phone and id in the order the pages ask for, so SQLite can seek to a page's
    // first row and read on without sorting. The data column is not in the index and comes from
    // the table.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL;"
                 "CREATE TABLE patients (id TEXT PRIMARY KEY, phone TEXT NOT NULL, data BLOB);"
                 "CREATE INDEX patients_phone ON patients (phone, id);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO patients (id, phone, data) VALUES (?1, ?2, ?3)", -1,
                       &insert, nullptr);
    // One transaction for all the rows; without it each insert would be a commit of its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int n = 0; n < kDocuments; ++n) {
        const Value data = patientData(n);
        const QByteArray id = patientId(n).toUtf8();
        const QByteArray phone = data[u"phone"].text().toUtf8();
        const QByteArray encoded = valuecodec::encode(data);
        // SQLITE_TRANSIENT makes SQLite take its own copy, as these byte arrays end with the
        // loop's turn while the bindings outlast the reset.
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, phone.constData(), int(phone.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 3, encoded.constData(), int(encoded.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// Each page read after the last row of the one before, through the index.
std::vector<double> rawPass(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_stmt *first = nullptr;
    sqlite3_stmt *after = nullptr;
    // Page 0 has no row to start after, hence two statements. The second compares phone and id as
    // a pair, so patients who share a phone are not lost at a page's edge: after (A, P-000001)
    // comes (A, P-000002), which a test on phone alone would skip.
    sqlite3_prepare_v2(db, "SELECT id, phone, data FROM patients ORDER BY phone, id LIMIT ?1", -1,
                       &first, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT id, phone, data FROM patients WHERE (phone, id) > (?2, ?3) "
                       "ORDER BY phone, id LIMIT ?1",
                       -1, &after, nullptr);
    OrderCheck check;
    QByteArray lastId;
    QByteArray lastPhone;
    std::vector<double> groups;
    QElapsedTimer timer;
    for (int page = 0; page < kPages; ++page) {
        if (page % kPagesAGroup == 0)
            timer.start();
        sqlite3_stmt *stmt = page == 0 ? first : after;
        sqlite3_bind_int(stmt, 1, kPageSize);
        if (page > 0) {
            sqlite3_bind_text(stmt, 2, lastPhone.constData(), int(lastPhone.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, lastId.constData(), int(lastId.size()), SQLITE_TRANSIENT);
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Copied before the next step, which invalidates the column pointers; the last row's
            // values are bound as the start of the next page.
            lastId = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                sqlite3_column_bytes(stmt, 0));
            lastPhone = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)),
                                   sqlite3_column_bytes(stmt, 1));
            // The document's bytes are copied out, as a reader would take them.
            const QByteArray data(static_cast<const char *>(sqlite3_column_blob(stmt, 2)),
                                  sqlite3_column_bytes(stmt, 2));
            check.see(QString::fromUtf8(lastPhone), QString::fromUtf8(lastId));
        }
        sqlite3_reset(stmt);
        if (page % kPagesAGroup == kPagesAGroup - 1)
            groups.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    check.report("paging through raw SQLite");
    sqlite3_finalize(first);
    sqlite3_finalize(after);
    sqlite3_close(db);
    return groups;
}

} // namespace

void printLinearPaging(const QString &folder)
{
    auto server = std::make_shared<SqliteDocumentServer>(folder + u"/paging.sqlite"_s);
    for (int start = 0; start < kDocuments; start += 1000) {
        std::vector<DocumentWrite> batch;
        for (int n = start; n < start + 1000; ++n) {
            DocumentWrite write;
            write.path = kPagedPatients + u'/' + patientId(n);
            write.data = patientData(n);
            batch.push_back(std::move(write));
        }
        server->commitWrites(batch);
    }
    // Reopened, as the scaling figures are.
    server.reset();
    server = std::make_shared<SqliteDocumentServer>(folder + u"/paging.sqlite"_s);
    // The first pass after a reopen reads from the disk cache; the second from a warm one.
    const std::vector<double> first = storePass(server);
    const std::vector<double> store = storePass(server);
    const QString rawFile = folder + u"/paging_raw.sqlite"_s;
    buildRaw(rawFile);
    // The times of this run are dropped: it warms the cache, so that the second run is compared
    // with the store's second pass.
    rawPass(rawFile);
    const std::vector<double> raw = rawPass(rawFile);

    std::printf("\nPaging through %d patients by phone, %d a page, each page after the last "
                "document of the one before (store client against raw SQLite through an index; "
                "second passes, the store's first pass in brackets)\n",
                kDocuments, kPageSize);
    double firstTotal = 0;
    double storeTotal = 0;
    double rawTotal = 0;
    for (std::size_t group = 0; group < store.size(); ++group) {
        const int from = int(group) * kPagesAGroup + 1;
        std::printf("  pages %3d–%-3d  store %7.2f ms (%7.2f)  raw %6.2f ms  store %6.3f ms a "
                    "page\n",
                    from, from + kPagesAGroup - 1, store[group], first[group], raw[group],
                    store[group] / kPagesAGroup);
        firstTotal += first[group];
        storeTotal += store[group];
        rawTotal += raw[group];
    }
    std::printf("  %-52s %9.1f ms\n", "all pages, store", storeTotal);
    std::printf("  %-52s %9.1f ms\n", "all pages, store, first pass", firstTotal);
    std::printf("  %-52s %9.1f ms\n", "all pages, raw SQLite", rawTotal);
    std::printf("  %-52s %9.2f ×\n", "store / raw SQLite", storeTotal / rawTotal);
    // Near 1 in both figures means a page costs about the same however deep it lies. The first
    // ratio shows a climb from start to end; the second also catches a slow group in the middle.
    const auto flatness = [](const char *pass, const std::vector<double> &groups) {
        const auto [fastest, slowest] = std::minmax_element(groups.begin(), groups.end());
        std::printf("  %-52s %9.2f ×\n",
                    QByteArray("last ten pages over the first ten, ").append(pass).constData(),
                    groups.back() / groups.front());
        std::printf("  %-52s %9.2f ×\n",
                    QByteArray("slowest ten pages over the fastest ten, ").append(pass).constData(),
                    *slowest / *fastest);
    };
    flatness("store", store);
    flatness("store first pass", first);
}

} // namespace parvelo::bench
