#include "bench/store_scaling.h"

#include "backend/store/sqlite_document_server.h"
#include "platform/store/query_spec.h"
#include "platform/value.h"

#include "bench/bench_documents.h"

#include <QElapsedTimer>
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

// Two patients share each phone, as family members booked from one number do.
QString phoneOfFamily(int family)
{
    return u"+9197%1"_s.arg(family, 8, 10, QLatin1Char('0'));
}

Value patientData(int n)
{
    return Value(ValueMap {{u"businessId"_s, u"bench-clinic"_s},
                           {u"patientId"_s, u"P-%1"_s.arg(n, 6, 10, QLatin1Char('0'))},
                           {u"name"_s, u"रोगी %1"_s.arg(n)},
                           {u"phone"_s, phoneOfFamily(n / 2)},
                           {u"age"_s, QString::number(20 + n % 60)},
                           {u"gender"_s, n % 2 ? u"female"_s : u"male"_s},
                           {u"address"_s, u"Ward %1, Jaipur"_s.arg(n % 40)}});
}

// Entry ids do not follow their times, so id order tells a ranged read nothing.
Value entryData(int n, int size)
{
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
        return [prefix](int n) {
            return QString::fromLatin1(prefix) + u"%1"_s.arg(n, 6, 10, QLatin1Char('0'));
        };
    };
    fill(kPatients, patientData, paddedId("P-"));
    fill(
        kEntries, [size](int n) { return entryData(n, size); }, paddedId("E-"));
    fill(
        kTokens, [size](int n) { return tokenData(n + 1, tokenStatus(n + 1, size)); },
        [](int n) { return QString::number(n + 1); });
}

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

struct SizeFigures
{
    Figures equality;
    Figures range;
    Figures composite;
    Figures paging;
    Figures write;
};

SizeFigures measure(const QString &file, int size, double rawWriteMicros)
{
    QElapsedTimer building;
    building.start();
    auto server = std::make_unique<SqliteDocumentServer>(file);
    build(*server, size);
    const double buildSeconds = double(building.elapsed()) / 1000.0;
    server.reset();
    QElapsedTimer opening;
    opening.start();
    server = std::make_unique<SqliteDocumentServer>(file);
    const double openMillis = double(opening.nsecsElapsed()) / 1e6;
    // A folder whose index is not recorded as built, as one written before the index existed.
    server.reset();
    {
        sqlite3 *db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        sqlite3_exec(db, "UPDATE meta SET value = 0 WHERE name = 'single_field_index_built'",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    opening.restart();
    server = std::make_unique<SqliteDocumentServer>(file);
    const double indexingMillis = double(opening.nsecsElapsed()) / 1e6;
    std::printf("\n%d documents a collection (built in %.2f s, reopened in %.1f ms, reopened "
                "building its index in %.1f ms)\n",
                size, buildSeconds, openMillis, indexingMillis);

    // Scans cost what the collection holds: fewer runs at the larger sizes keep the run short.
    const int runs = size <= 1000 ? 200 : size <= 10'000 ? 60 : 15;
    std::mt19937 random(12);
    SizeFigures result;

    result.equality = timed(runs, [&](int) {
        const int family = int(random() % unsigned(size / 2));
        QuerySpec spec;
        spec.collectionPath = kPatients;
        spec.filters = {{u"phone"_s, WhereOp::isEqualTo, Value(phoneOfFamily(family))}};
        spec.limit = 51;
        expect(server->query(spec).size() == 2, "the phone lookup", size);
    });
    printFigures("equality: patients by phone, limit 51", result.equality);

    result.range = timed(runs, [&](int) {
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
        const int first = size - size / 10 + 1;
        expect(page.size() == 2 && page.front().data[u"tokenNumber"].toInt() == first,
               "the waiting-token page", size);
    });
    printFigures("composite: waiting tokens by tokenNumber, 2 a page", result.composite);

    // Each page starts after the last document of the one before, as a screen pages.
    {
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
            if (run <= 0) {
                spec.start.reset();
                read = 0;
                lastPhone.clear();
            }
            const auto page = server->query(spec);
            for (const auto &document : page) {
                const QString phone = document.data[u"phone"].text();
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

    result.write = timed(100, [&](int) {
        const int number = int(random() % unsigned(size)) + 1;
        DocumentWrite write;
        write.path = kTokens + u'/' + QString::number(number);
        write.data = tokenData(number, tokenStatus(number, size));
        server->commitWrites({write});
    });
    printFigures("write: one token set, durable commit", result.write);
    std::printf("  %-52s %9.2f ×\n", "write / raw SQLite upsert of the same bytes (means)",
                result.write.mean / rawWriteMicros);
    return result;
}

} // namespace

void printStoreScaling(const QString &folder, double rawWriteMicros)
{
    std::printf("\nQueries and writes as a collection grows (server calls, durable commits)\n");
    std::vector<SizeFigures> sizes;
    for (int size : {1000, 10'000, 100'000})
        sizes.push_back(measure(folder + u"/scale-%1.sqlite"_s.arg(size), size, rawWriteMicros));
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
}

} // namespace parvelo::bench
