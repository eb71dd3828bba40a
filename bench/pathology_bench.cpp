// A clinic owner's lab link saved over the local cloud's thread with durable commits: the
// save's transaction reads the owner's account and the link, asks again who is signed in and
// writes the whole link. Timed for a new number and for a number linked before. Then the lab's
// side over a store of 100,000 referrals of 100 clinics: a confirmed page of 50 orders from the
// reader's restart of its orders stream to its changed(), and the server's answer to the
// reader's own orders query. The machine's load average is printed before and after each.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/diagnostic_referral_builder.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/document_server.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"
#include "services/diagnostics/pathology/pathology_reader_service.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

constexpr int kRuns = 300;
constexpr double kGoalMs = 4;

// 100 clinics × 10 days × 100 referrals a day: 100,000 referrals. Every referral the clinic
// writes is shared with its labs, so each day holds two of the reader's pages.
constexpr int kClinics = 100;
constexpr int kDays = 10;
constexpr int kReferralsADay = 100;
constexpr int kBatch = 1000;
constexpr int kPageRuns = 300;
constexpr double kPageGoalMs = 5;
constexpr int kQueryRounds = 3;
constexpr double kQueryGoalMs = 2;
const QString kLabUid = u"lab-bench-operator"_s;
const QString kLabPhone = u"+919812345678"_s;

PathologyLinkEntry entryOf(int n)
{
    PathologyLinkEntry entry;
    entry.phone = u"9%1"_s.arg(n, 9, 10, QChar(u'0'));
    entry.operatorName = u"Ravi Kumar"_s;
    entry.labName = u"City Path Lab %1"_s.arg(n);
    entry.address = u"12 Civil Lines, Kanpur"_s;
    entry.details = u"Open 8 am to 8 pm"_s;
    return entry;
}

int runLinkFigures()
{
    printLoad("at start");
    BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    const QString owner = run(signUp(&auth, u"doctor@example.in"_s));
    cloud.runOnCloudThread([&] {
        DocumentWrite account;
        account.path = UserSchema::path(owner);
        account.data = Value(ValueMap {{u"role"_s, "owner"},
                                       {u"status"_s, "active"},
                                       {u"category"_s, "Clinic"},
                                       {u"name"_s, "Dr. Meera Rao"},
                                       {u"businessName"_s, "City Clinic"}});
        cloud.store()->commitWrites({account});
    });

    Firestore firestore(cloud.clientServer(), CallerIdentity {owner, {}});
    const PathologyMembershipService service(firestore, auth);
    std::vector<double> firstSaves;
    std::vector<double> saveAgain;
    // The first round is not timed, so that no figure holds the first statement preparations.
    for (int n = 0; n <= kRuns; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(service.save(owner, entryOf(n)));
        if (n > 0)
            firstSaves.push_back(elapsedMicros(timer));
    }
    for (int n = 0; n <= kRuns; ++n) {
        PathologyLinkEntry entry = entryOf(n);
        entry.details = u"Sundays closed"_s;
        QElapsedTimer timer;
        timer.start();
        run(service.save(owner, std::move(entry)));
        if (n > 0)
            saveAgain.push_back(elapsedMicros(timer));
    }
    run(firestore.terminate());
    printLoad("at end");

    const Figures first = printFigures("link save, new number (durable)", firstSaves);
    const Figures again = printFigures("link save, number linked before (durable)", saveAgain);
    return printGoal("link save p50 (new number)", first.p50, kGoalMs)
        + printGoal("link save p50 (linked before)", again.p50, kGoalMs);
}

QString clinicIdOf(int clinic)
{
    return u"clinic-%1"_s.arg(clinic, 3, 10, QChar(u'0'));
}

QDate dayOf(int day)
{
    return QDate(2026, 3, 2).addDays(day);
}

ValueMap ownerProfileOf(int clinic)
{
    return ValueMap {{u"role"_s, "owner"},
                     {u"status"_s, "active"},
                     {u"category"_s, "Clinic"},
                     {u"name"_s, u"Dr. Meera Rao %1"_s.arg(clinic)},
                     {u"businessName"_s, u"City Clinic %1"_s.arg(clinic)},
                     {u"doctorDegree"_s, "MBBS"},
                     {u"doctorRegistrationNumber"_s, "UP-12345"},
                     {u"address"_s, "12 Civil Lines, Kanpur"},
                     {u"phone"_s, "0512-2345678"}};
}

/// Token `token`'s referral of `clinic`'s queue of `day`, as the clinic's console writes it,
/// with the time the server would have stamped: one every four minutes from 09:00 India time.
Value referralOf(int clinic, int day, int token, const ValueMap &owner,
                 const std::vector<DiagnosticCatalogEntry> &catalogue)
{
    namespace F = TokenSchema::Field;
    const QString businessId = clinicIdOf(clinic);
    const QueueDay queueDay(businessId, dayOf(day));
    const QString orderId = diagnosticOrderId(queueDay.id(), token, 1);
    const TokenDocument patient = TokenDocument::fromMap(
        Value(ValueMap {{F::patientId.toString(), u"p%1-%2"_s.arg(day).arg(token)},
                        {F::customerName.toString(),
                         (token % 3 == 0 ? u"Asha Devi %1"_s : u"रवि कुमार %1"_s).arg(token)},
                        {F::customerPhone.toString(), "9876543210"},
                        {F::age.toString(), "34"},
                        {F::gender.toString(), "Female"},
                        {F::weight.toString(), "60"},
                        {F::bp.toString(), "120/80"}}));
    DiagnosticReferralBuilder builder(businessId, orderId, queueDay.id(), queueDay.key(), token, 1,
                                      businessId);
    const QStringList tests = token % 2 == 0
        ? QStringList {u"CBC"_s, u"Lipid Profile"_s}
        : QStringList {u"CBC"_s, u"Thyroid Profile"_s, u"Urine Routine"_s};
    builder.tests(tests, catalogue).clinic(owner).patient(patient);
    ValueMap document = builder.build().toMap();
    // 09:00 in India is 03:30 UTC.
    const QDateTime nine(dayOf(day), QTime(3, 30), Qt::UTC);
    document.insert(u"createdAt"_s,
                    Timestamp::fromMSecs(nine.toMSecsSinceEpoch() + qint64(token) * 240000));
    return Value(std::move(document));
}

/// Writes the clinics' owners, their public records and 100,000 referrals straight through
/// the server, a thousand to a commit; the lab's account and its link to the first clinic.
void seedClinics(LocalCloud &cloud)
{
    const std::vector<DiagnosticCatalogEntry> catalogue {
        {u"CBC"_s, 15000}, {u"Thyroid Profile"_s, 45000}, {u"Urine Routine"_s, 12000}};
    std::vector<DocumentWrite> batch;
    const auto add = [&](const QString &path, Value data) {
        DocumentWrite write;
        write.path = path;
        write.data = std::move(data);
        batch.push_back(std::move(write));
        if (batch.size() == std::size_t(kBatch)) {
            cloud.runOnCloudThread([&] { cloud.store()->commitWrites(batch); });
            batch.clear();
        }
    };
    namespace M = PathologyMembershipSchema::Field;
    add(UserSchema::path(kLabUid),
        Value(ValueMap {
            {u"role"_s, "owner"}, {u"status"_s, "active"}, {u"category"_s, "Pathology"}}));
    add(PathologyMembershipSchema::path(clinicIdOf(0), kLabPhone),
        Value(ValueMap {{M::schemaVersion.toString(), PathologyMembershipSchema::version},
                        {M::businessId.toString(), clinicIdOf(0)},
                        {M::phoneE164.toString(), kLabPhone},
                        {M::clinicName.toString(), "City Clinic 0"},
                        {M::doctorName.toString(), "Dr. Meera Rao 0"},
                        {M::operatorName.toString(), "Ravi Kumar"},
                        {M::labName.toString(), "City Path Lab"},
                        {M::address.toString(), "12 Civil Lines, Kanpur"},
                        {M::details.toString(), "Open 8 am to 8 pm"},
                        {M::active.toString(), true},
                        {M::createdAt.toString(), Timestamp::fromMSecs(1772400000000)},
                        {M::updatedAt.toString(), Timestamp::fromMSecs(1772400000000)}}));
    for (int clinic = 0; clinic < kClinics; ++clinic) {
        const ValueMap owner = ownerProfileOf(clinic);
        add(UserSchema::path(clinicIdOf(clinic)), Value(owner));
        if (const std::optional<ValueMap> record = PharmacyBusinessSchema::publicRecord(owner))
            add(PharmacyBusinessSchema::path(clinicIdOf(clinic)), Value(*record));
        for (int day = 0; day < kDays; ++day) {
            for (int token = 1; token <= kReferralsADay; ++token) {
                const Value referral = referralOf(clinic, day, token, owner, catalogue);
                add(DiagnosticPaths::order(clinicIdOf(clinic), referral[u"orderId"].text()),
                    referral);
            }
        }
    }
    if (!batch.empty())
        cloud.runOnCloudThread([&] { cloud.store()->commitWrites(batch); });
}

/// The client's own server, keeping the last orders query that went through it: the one
/// the reader's listener asked.
class OrdersQueryTap final : public DocumentServer
{
public:
    explicit OrdersQueryTap(std::shared_ptr<DocumentServer> server)
        : _server(std::move(server))
    { }

    const std::optional<QuerySpec> &asked() const { return _asked; }

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return _server->batchGet(std::move(caller), std::move(paths));
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        if (query.collectionPath.endsWith(u"/orders"))
            _asked = query;
        return _server->runQuery(std::move(caller), std::move(query));
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return _server->commit(std::move(caller), std::move(writes));
    }
    Subscription
    listenChanges(std::function<void(const std::vector<DocumentChange> &)> onChanges) override
    {
        return _server->listenChanges(std::move(onChanges));
    }

private:
    std::shared_ptr<DocumentServer> _server;
    std::optional<QuerySpec> _asked;
};

/// Runs the event loop until `done` holds or ten seconds pass; whether it holds.
template<typename Condition>
bool waitFor(const Condition &done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

bool pageShown(const PathologyReaderController &reader, const QString &dateKey)
{
    return !reader.loading() && reader.allowed() && reader.dateKey() == dateKey
        && reader.orders().size() == std::size_t(PathologyReaderController::pageSize)
        && reader.message().isEmpty();
}

int runOrdersFigures()
{
    printLoad("at start");
    BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    QElapsedTimer seeding;
    seeding.start();
    seedClinics(cloud);
    std::printf("%d referrals of %d clinics written in %.1f s\n", kClinics * kDays * kReferralsADay,
                kClinics, double(seeding.elapsed()) / 1000.0);

    // The operator signed in by phone: the reader's account seam as the auth client gives it.
    AuthUser operatorUser;
    operatorUser.uid = kLabUid;
    operatorUser.phoneNumber = kLabPhone;
    const auto tap = std::make_shared<OrdersQueryTap>(cloud.clientServer());
    Firestore firestore(tap, CallerIdentity {kLabUid, kLabPhone});
    SystemTimerFactory timers;
    const SystemClock clock;
    PathologyReaderController::Connections connections;
    connections.currentUser = [operatorUser] { return std::optional<AuthUser>(operatorUser); };
    QObject events;
    connections.userChanges
        = [operatorUser, &events](PathologyReaderController::UserCallback onChange,
                                  std::function<void()>, std::function<void()>) {
              QTimer::singleShot(0, &events, [operatorUser, onChange] { onChange(operatorUser); });
              return Subscription();
          };
    PathologyReaderController reader(PathologyReaderController::Deps {
        PathologyReaderController::Sources::of(firestore), std::move(connections), timers, clock});

    int missed = 0;
    {
        std::vector<double> pages;
        QElapsedTimer timer;
        QString awaited;
        bool shown = false;
        QObject::connect(&reader, &PathologyReaderController::changed, &events, [&] {
            if (!shown && pageShown(reader, awaited)) {
                shown = true;
                pages.push_back(elapsedMicros(timer));
            }
        });
        if (!waitFor([&] { return reader.allowed(); })) {
            std::fprintf(stderr, "the lab reader was not allowed: %s\n",
                         qPrintable(reader.message()));
            return 1;
        }
        // The first round is not timed, so that no figure holds the first statement
        // preparations; each round moves to another of the clinic's ten days.
        for (int round = 0; round <= kPageRuns; ++round) {
            const QDate day = dayOf(round % kDays);
            awaited = queueDateKey(day);
            shown = false;
            timer.start();
            reader.selectDate(day);
            if (!waitFor([&] { return shown; })) {
                std::fprintf(stderr, "no confirmed page of %s: %s (%zu orders)\n",
                             qPrintable(awaited), qPrintable(reader.message()),
                             reader.orders().size());
                return 1;
            }
            if (round == 0)
                pages.clear();
        }
        const Figures page = printFigures("confirmed page of 50 to orders()", pages);
        missed += printGoal("confirmed page p50", page.p50, kPageGoalMs);
    }
    reader.dispose();

    if (!tap->asked() || tap->asked()->limit != PathologyReaderController::pageSize) {
        std::fprintf(stderr, "the reader's orders query did not reach the server\n");
        return missed + 1;
    }
    // The reader's own query, asked of every clinic's every day as the lab's client asks it:
    // through the client's server, which hands it to a reader connection of the cloud's.
    const QuerySpec asked = *tap->asked();
    const auto specOf = [&asked](int clinic, int day) {
        QuerySpec spec = asked;
        spec.collectionPath = DiagnosticPaths::orders(clinicIdOf(clinic));
        for (QuerySpec::Filter &filter : spec.filters) {
            if (filter.field == u"date")
                filter.value = Value(queueDateKey(dayOf(day)));
        }
        return spec;
    };
    const std::shared_ptr<DocumentServer> server = cloud.clientServer();
    std::vector<double> queries;
    for (int round = 0; round <= kQueryRounds; ++round) {
        for (int clinic = 0; clinic < kClinics; ++clinic) {
            for (int day = 0; day < kDays; ++day) {
                QElapsedTimer timer;
                timer.start();
                const std::vector<StoredDocument> answer = run(
                    server->runQuery(CallerIdentity {kLabUid, kLabPhone}, specOf(clinic, day)));
                if (round > 0)
                    queries.push_back(elapsedMicros(timer));
                if (answer.size() != std::size_t(PathologyReaderController::pageSize)) {
                    std::fprintf(stderr, "%zu orders of %s on day %d\n", answer.size(),
                                 qPrintable(clinicIdOf(clinic)), day);
                    return missed + 1;
                }
            }
        }
    }
    // The same queries answered on the cloud's own thread, without the hops between threads:
    // what the store's reading and decoding cost alone.
    std::vector<double> answers;
    cloud.runOnCloudThread([&] {
        for (int round = 0; round <= kQueryRounds; ++round) {
            for (int clinic = 0; clinic < kClinics; ++clinic) {
                for (int day = 0; day < kDays; ++day) {
                    const QuerySpec spec = specOf(clinic, day);
                    QElapsedTimer timer;
                    timer.start();
                    const std::size_t found = cloud.store()->query(spec).size();
                    if (round > 0 && found > 0)
                        answers.push_back(elapsedMicros(timer));
                }
            }
        }
    });
    run(firestore.terminate());
    printLoad("at end");
    const Figures query = printFigures("orders query, 100,000 referrals", queries);
    printFigures("  the same, on the cloud's thread (no hops)", answers);
    missed += printGoal("orders query p99", query.p99, kQueryGoalMs);
    return missed;
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int link = parvelo::bench::runLinkFigures();
    const int orders = parvelo::bench::runOrdersFigures();
    return link == 0 && orders == 0 ? 0 : 1;
}
