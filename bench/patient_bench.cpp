// Prints the latency of the booking form's patient lookup, PatientIdentityService::findByPhone,
// over a register of 50,000 records of one business (25,000 numbers, one of them held by 50
// people) beside 5,000 records of another, through the service and the store client on the
// SQLite document server; then of creating a new record (durable commits). Each figure is
// printed against its goal as met or missed.
#include "backend/store/sqlite_document_server.h"
#include "models/booking/patient_schema.h"
#include "platform/store/firestore.h"
#include "services/booking/patient/patient_identity_service.h"

#include "bench/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLatin1Char>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::run;

constexpr int kRecords = 50'000;
constexpr int kNumbers = 25'000;
constexpr int kSharedBy = 50;
constexpr int kOtherRecords = 5'000;
constexpr int kLookups = 1'000;
constexpr int kCreates = 500;
constexpr double kLookupGoalMs = 5.0;
constexpr double kCreateGoalMs = 20.0;

const QString kOwner = u"owner-bench-1"_s;
const QString kOtherOwner = u"owner-bench-2"_s;

QString phoneOf(int number)
{
    return u"98%1"_s.arg(number, 8, 10, QLatin1Char('0'));
}

Value patient(const QString &businessId, const QString &patientId, const QString &phone, int n)
{
    return Value(ValueMap {{u"schemaVersion"_s, 1},
                           {u"businessId"_s, businessId},
                           {u"patientId"_s, patientId},
                           {u"name"_s, u"रोगी %1"_s.arg(n)},
                           {u"phone"_s, phone},
                           {u"age"_s, QString::number(n % 90)},
                           {u"gender"_s, n % 2 ? u"Male"_s : u"Female"_s},
                           {u"address"_s, u"Ward %1, Bassi"_s.arg(n % 40)},
                           {u"createdAt"_s, Timestamp::fromMicros(1'767'225'600'000'000 + n)},
                           {u"updatedAt"_s, Timestamp::fromMicros(1'767'225'600'000'000 + n)}});
}

// Number 0 is held by kSharedBy people; the other records spread over the other numbers.
int numberOfRecord(int n)
{
    return n < kSharedBy ? 0 : 1 + (n - kSharedBy) % (kNumbers - 1);
}

// Gives how many of the first business's records use each number.
std::vector<int> seed(SqliteDocumentServer &server)
{
    std::vector<int> holders(kNumbers, 0);
    std::vector<DocumentWrite> writes;
    const auto flush = [&] {
        server.commitWrites(writes);
        writes.clear();
    };
    const auto add = [&](const QString &businessId, int n, const QString &phone) {
        const QString id = u"P%1"_s.arg(n, 7, 10, QLatin1Char('0'));
        writes.push_back({DocumentWrite::Kind::Set,
                          PatientSchema::path(businessId, id),
                          patient(businessId, id, phone, n),
                          {},
                          false});
        if (writes.size() == 1'000)
            flush();
    };
    for (int n = 0; n < kRecords; ++n) {
        add(kOwner, n, phoneOf(numberOfRecord(n)));
        ++holders[numberOfRecord(n)];
    }
    // The other business uses the same numbers, so its records sit beside the first one's.
    for (int n = 0; n < kOtherRecords; ++n)
        add(kOtherOwner, n, phoneOf(n % kNumbers));
    flush();
    return holders;
}

double at(const std::vector<double> &sorted, double share)
{
    return sorted[std::min(sorted.size() - 1, std::size_t(share * double(sorted.size())))];
}

void printFigures(const char *name, std::vector<double> micros, double goalMs)
{
    std::sort(micros.begin(), micros.end());
    const double p99 = at(micros, 0.99) / 1000.0;
    std::printf("%-40s p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms   (%zu runs)   goal p99 <= "
                "%.0f ms: %s\n",
                name, at(micros, 0.5) / 1000.0, p99, micros.back() / 1000.0, micros.size(), goalMs,
                p99 <= goalMs ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.path() + u"/documents.sqlite"_s;
    QElapsedTimer building;
    building.start();
    std::vector<int> holders;
    {
        SqliteDocumentServer seeding(file);
        holders = seed(seeding);
    }
    std::printf("seeded %d + %d records in %.1f s\n", kRecords, kOtherRecords,
                double(building.elapsed()) / 1000.0);

    auto server = std::make_shared<SqliteDocumentServer>(file);
    Firestore store(server, CallerIdentity {kOwner, {}});
    const PatientIdentityService service(store);

    // One untimed search warms the file's pages, as the form's first lookup of a day would.
    run(service.findByPhone(kOwner, phoneOf(1)));
    std::vector<double> lookups;
    for (int i = 0; i < kLookups; ++i) {
        // Spread over the numbers; the first is the one that 50 people share.
        const int number = int((qint64(i) * 7'919) % kNumbers);
        QElapsedTimer timer;
        timer.start();
        const QList<PatientSelection> found = run(service.findByPhone(kOwner, phoneOf(number)));
        lookups.push_back(double(timer.nsecsElapsed()) / 1000.0);
        const int expected = holders[number];
        if (found.size() != expected) {
            std::fprintf(stderr, "!! number %d gave %lld records, not %d\n", number,
                         qint64(found.size()), expected);
            return 1;
        }
    }
    printFigures("findByPhone, 50,000 + 5,000 records", lookups, kLookupGoalMs);

    std::vector<double> creates;
    for (int i = 0; i < kCreates; ++i) {
        const QString phone = phoneOf(kNumbers + i);
        const PatientSelection record(kOwner, service.newPatientId(kOwner), u"नया रोगी"_s, phone,
                                      u"30"_s, u"Other"_s, u"Ward 1"_s, u"Ward 1"_s);
        QElapsedTimer timer;
        timer.start();
        run(service.create(record));
        creates.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    printFigures("create (durable commits)", creates, kCreateGoalMs);
    run(store.terminate());
    return 0;
}
