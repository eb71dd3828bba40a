// A linked lab's bills over the local cloud's thread with durable commits. First
// "issuePathologyBill" as the lab's home asks it: PathologyBillingService::issue over loopback
// (the secure action's transaction, then the bill read back from the server and checked), a new
// shared test order each call. Then a page of the lab's bill history: the 50 newest bills of
// one India day, read from the server and each checked as a PathologyBill, among 30 days of 100
// bills. Last a saved bill of ten tests to its A4 and 58 mm PDFs. The machine's load average is
// printed before and after each part.
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/diagnostics/diagnostic_referral_builder.h"
#include "models/diagnostics/pathology_bill.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/diagnostics/pathology/pathology_bill_history.h"
#include "services/diagnostics/pathology/pathology_bill_print.h"
#include "services/diagnostics/pathology/pathology_billing_service.h"
#include "services/printing/print_font_load.h"

#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTime>

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

constexpr int kIssues = 300;
constexpr double kIssueP50GoalMs = 8;
constexpr double kIssueP99GoalMs = 25;

// The history: 30 days of 100 bills, the page the 50 newest of one day.
constexpr int kHistoryDays = 30;
constexpr int kBillsADay = 100;
constexpr int kPageSize = 50;
constexpr int kPageRuns = 300;
constexpr double kPageP50GoalMs = 10;

// The saved bill's PDFs.
constexpr int kPdfWarmRuns = 3;
constexpr int kPdfRuns = 40;
constexpr double kA4P50GoalMs = 200;
constexpr double kRollP50GoalMs = 50;

const QString kClinic = u"benchclinic1"_s;
const QString kLabEmail = u"lab@example.in"_s;
const QString kLabPhone = u"+919812345678"_s;
const QString kPassword = u"bench pass 1"_s;

const ValueMap &clinicOwner()
{
    static const ValueMap owner {{u"role"_s, "owner"},
                                 {u"status"_s, "active"},
                                 {u"category"_s, "Clinic"},
                                 {u"name"_s, "Dr. Meera Rao"},
                                 {u"businessName"_s, "City Clinic"},
                                 {u"doctorDegree"_s, "MBBS"},
                                 {u"doctorRegistrationNumber"_s, "UP-12345"},
                                 {u"address"_s, "12 Civil Lines, Kanpur"},
                                 {u"phone"_s, "0512-2345678"}};
    return owner;
}

/// Token `token`'s shared referral of the clinic's queue of `day`, as the clinic's console
/// writes it: `tests`, or else three tests, or two for even tokens.
Value referralOf(QDate day, int token, QStringList tests = {})
{
    namespace F = TokenSchema::Field;
    static const std::vector<DiagnosticCatalogEntry> catalogue {
        {u"CBC"_s, 15000}, {u"Thyroid Profile"_s, 45000}, {u"Urine Routine"_s, 12000}};
    const QueueDay queueDay(kClinic, day);
    const QString orderId = diagnosticOrderId(queueDay.id(), token, 1);
    const TokenDocument patient = TokenDocument::fromMap(
        Value(ValueMap {{F::patientId.toString(), u"p%1"_s.arg(token)},
                        {F::customerName.toString(),
                         (token % 3 == 0 ? u"Asha Devi %1"_s : u"रवि कुमार %1"_s).arg(token)},
                        {F::customerPhone.toString(), "9876543210"},
                        {F::age.toString(), "34"},
                        {F::gender.toString(), "Female"}}));
    DiagnosticReferralBuilder builder(kClinic, orderId, queueDay.id(), queueDay.key(), token, 1,
                                      kClinic);
    if (tests.isEmpty()) {
        tests = token % 2 == 0 ? QStringList {u"CBC"_s, u"Lipid Profile"_s}
                               : QStringList {u"CBC"_s, u"Thyroid Profile"_s, u"Urine Routine"_s};
    }
    builder.tests(tests, catalogue).clinic(clinicOwner()).patient(patient);
    ValueMap document = builder.build().toMap();
    // 09:00 in India is 03:30 UTC; one every four minutes.
    const QDateTime nine(day, QTime(3, 30), Qt::UTC);
    document.insert(u"createdAt"_s,
                    Timestamp::fromMSecs(nine.toMSecsSinceEpoch() + qint64(token) * 240000));
    return Value(std::move(document));
}

/// The lab's prices for `order`: 200 rupees a test, 50 off.
std::vector<qint64> pricesOf(const DiagnosticReferral &order)
{
    return std::vector<qint64>(order.tests().size(), 20000);
}

/// A bill of `order` as the back end writes it, made at `createdAt`.
Value billOf(const DiagnosticReferral &order, const QString &labUid, Timestamp createdAt, int n)
{
    namespace Bill = PathologyBillSchema::Field;
    namespace Item = PathologyBillSchema::ItemField;
    namespace Lab = PathologyBillSchema::LabField;
    ValueList items;
    qint64 subtotal = 0;
    const std::vector<qint64> prices = pricesOf(order);
    for (std::size_t i = 0; i < prices.size(); ++i) {
        items.emplace_back(ValueMap {{Item::testName.toString(), order.tests()[i][Item::testName]},
                                     {Item::pricePaise.toString(), prices[i]}});
        subtotal += prices[i];
    }
    return Value(ValueMap {
        {Bill::schemaVersion.toString(), PathologyBillSchema::version},
        {Bill::orderSnapshot.toString(), order.immutableSnapshot()},
        {Bill::items.toString(), std::move(items)},
        {Bill::lab.toString(),
         ValueMap {{Lab::operatorName.toString(), "Ravi Kumar"},
                   {Lab::labName.toString(), "Sunrise Pathology"},
                   {Lab::address.toString(), "4 Mall Road, Kanpur"},
                   {Lab::phoneE164.toString(), kLabPhone}}},
        {Bill::createdAt.toString(), createdAt},
        {Bill::pathologyUid.toString(), labUid},
        {Bill::businessId.toString(), order.businessId()},
        {Bill::orderId.toString(), order.orderId()},
        {Bill::billId.toString(), order.orderId()},
        {Bill::createdBy.toString(), labUid},
        {Bill::subtotalPaise.toString(), subtotal},
        {Bill::discountPaise.toString(), 5000},
        {Bill::totalPaise.toString(), subtotal - 5000},
        {Bill::requestId.toString(), u"Hist%1"_s.arg(n, 16, 10, QChar(u'0'))},
    });
}

/// The lab's account, active, and its link to the clinic; the clinic's owner; `orders`
/// shared referrals of `day`.
std::vector<DiagnosticReferral> seedLabAndOrders(LocalCloud &cloud, const QString &labUid,
                                                 QDate day, int orders)
{
    namespace M = PathologyMembershipSchema::Field;
    std::vector<DocumentWrite> writes;
    writes.push_back(
        setOf(UserSchema::path(labUid),
              Value(ValueMap {
                  {u"role"_s, "pathology"}, {u"status"_s, "active"}, {u"name"_s, "Ravi Kumar"}})));
    writes.push_back(setOf(UserSchema::path(kClinic), Value(clinicOwner())));
    writes.push_back(
        setOf(PathologyMembershipSchema::path(kClinic, kLabPhone),
              Value(ValueMap {{M::schemaVersion.toString(), PathologyMembershipSchema::version},
                              {M::businessId.toString(), kClinic},
                              {M::phoneE164.toString(), kLabPhone},
                              {M::clinicName.toString(), "City Clinic"},
                              {M::doctorName.toString(), "Dr. Meera Rao"},
                              {M::operatorName.toString(), "Ravi Kumar"},
                              {M::labName.toString(), "Sunrise Pathology"},
                              {M::address.toString(), "4 Mall Road, Kanpur"},
                              {M::details.toString(), ""},
                              {M::active.toString(), true},
                              {M::createdAt.toString(), Timestamp::fromMSecs(1772400000000)},
                              {M::updatedAt.toString(), Timestamp::fromMSecs(1772400000000)}})));
    std::vector<DiagnosticReferral> referrals;
    for (int token = 1; token <= orders; ++token) {
        const Value referral = referralOf(day, token);
        referrals.push_back(DiagnosticReferral::fromMap(referral));
        writes.push_back(
            setOf(DiagnosticPaths::order(kClinic, referral[u"orderId"].text()), referral));
    }
    commitInBatches(cloud, writes);
    return referrals;
}

int runIssueFigures(LocalCloud &cloud, RestAuthClient &auth, const QString &labUid)
{
    printLoad("at start");
    const QDate day = businessDate(Timestamp::fromMSecs(QDateTime::currentMSecsSinceEpoch()));
    const std::vector<DiagnosticReferral> orders
        = seedLabAndOrders(cloud, labUid, day, kIssues + 1);

    Firestore firestore(cloud.clientServer(), CallerIdentity {labUid, kLabPhone});
    const PathologyBillingService service(firestore, auth, SecureApi::callFunction());
    std::vector<double> issues;
    // The first call is not timed, so that no figure holds the first statement preparations.
    for (int n = 0; n <= kIssues; ++n) {
        const DiagnosticReferral &order = orders[std::size_t(n)];
        QElapsedTimer timer;
        timer.start();
        const PathologyBill bill = run(service.issue(order, pricesOf(order), 5000, requestIdOf(n)));
        if (n > 0)
            issues.push_back(elapsedMicros(timer));
        if (bill.billId() != order.orderId()) {
            std::fprintf(stderr, "bill %s came back for order %s\n", qPrintable(bill.billId()),
                         qPrintable(order.orderId()));
            return 1;
        }
    }
    run(firestore.terminate());
    printLoad("at end");
    const Figures issued
        = printFigures("issue (action and read-back) over loopback", std::move(issues));
    return printGoal("issue p50", issued.p50, kIssueP50GoalMs)
        + printGoal("issue p99", issued.p99, kIssueP99GoalMs);
}

/// The history's first day: the thirty days before the day the issue figures wrote theirs.
QDate historyDay(int day)
{
    return QDate(2026, 3, 2).addDays(day);
}

/// 100 bills a day for 30 days, one every four minutes from 09:00 India time.
void seedHistory(LocalCloud &cloud, const QString &labUid)
{
    std::vector<DocumentWrite> writes;
    int n = 0;
    for (int day = 0; day < kHistoryDays; ++day) {
        for (int token = 1; token <= kBillsADay; ++token, ++n) {
            const DiagnosticReferral order
                = DiagnosticReferral::fromMap(referralOf(historyDay(day), token));
            const Timestamp at = businessDayStart(historyDay(day)) + std::chrono::hours(9)
                + std::chrono::minutes(4 * token);
            writes.push_back(setOf(PathologyBillSchema::bill(labUid, order.orderId()),
                                   billOf(order, labUid, at, n)));
        }
    }
    commitInBatches(cloud, writes);
}

// The history page's query, for the store's own answer to it alone (the page itself is read
// through the lab's history below): the newest bills of one India day.
Query historyQuery(const Firestore &firestore, const QString &labUid, QDate day)
{
    const QString createdAt = PathologyBillSchema::Field::createdAt.toString();
    return firestore.collection(PathologyBillSchema::bills(labUid))
        .where(createdAt, WhereOp::isGreaterThanOrEqualTo, Value(businessDayStart(day)))
        .where(createdAt, WhereOp::isLessThan, Value(businessDayStart(day.addDays(1))))
        .orderBy(createdAt, true)
        .limit(kPageSize);
}

int runHistoryFigures(LocalCloud &cloud, RestAuthClient &auth, const QString &labUid)
{
    printLoad("at start");
    QElapsedTimer seeding;
    seeding.start();
    seedHistory(cloud, labUid);
    std::printf("%d bills of %d days written in %.1f s\n", kHistoryDays * kBillsADay, kHistoryDays,
                double(seeding.elapsed()) / 1000.0);

    Firestore firestore(cloud.clientServer(), CallerIdentity {labUid, kLabPhone});
    const PathologyBillingService billing(firestore, auth, SecureApi::callFunction());
    std::vector<double> pages;
    // The first round is not timed; each round reads another of the thirty days.
    for (int round = 0; round <= kPageRuns; ++round) {
        const QDate day = historyDay(round % kHistoryDays);
        QElapsedTimer timer;
        timer.start();
        const std::vector<PathologyBill> bills
            = run(PathologyBillHistory::page(billing, labUid, day)).bills;
        if (round > 0)
            pages.push_back(elapsedMicros(timer));
        const bool newestFirst = bills.size() == std::size_t(kPageSize)
            && bills.front().createdAt() > bills.back().createdAt()
            && businessDate(bills.back().createdAt()) == day;
        if (!newestFirst) {
            std::fprintf(stderr, "%zu bills on %s, not the day's 50 newest\n", bills.size(),
                         qPrintable(day.toString(Qt::ISODate)));
            return 1;
        }
    }
    // The same queries answered on the cloud's own thread, without the hops between threads
    // and the checks: what the store's reading and decoding cost alone.
    std::vector<double> answers;
    cloud.runOnCloudThread([&] {
        for (int round = 0; round <= kPageRuns; ++round) {
            const QuerySpec spec
                = historyQuery(firestore, labUid, historyDay(round % kHistoryDays)).spec();
            QElapsedTimer timer;
            timer.start();
            const std::size_t found = cloud.store()->query(spec).size();
            if (round > 0 && found > 0)
                answers.push_back(elapsedMicros(timer));
        }
    });
    run(firestore.terminate());
    printLoad("at end");
    const Figures page = printFigures("history page of 50 bills (server)", std::move(pages));
    printFigures("  the same query, on the cloud's thread", std::move(answers));
    return printGoal("history page p50", page.p50, kPageP50GoalMs);
}

/// A bill of ten tests, as the history holds them.
PathologyBill tenItemBill(const QString &labUid)
{
    const QStringList names {
        u"CBC"_s,         u"Thyroid Profile"_s,     u"Urine Routine"_s,        u"Lipid Profile"_s,
        u"HbA1c"_s,       u"Liver Function Test"_s, u"Kidney Function Test"_s, u"Vitamin D"_s,
        u"Vitamin B12"_s, u"Blood Sugar Fasting"_s};
    const DiagnosticReferral order
        = DiagnosticReferral::fromMap(referralOf(historyDay(0), 7, names));
    return PathologyBill::fromMap(
        billOf(order, labUid, businessDayStart(historyDay(0)) + std::chrono::hours(10), 0));
}

int timedPdf(const char *name, double goalMs, const PathologyBill &bill, DiagnosticPaper paper)
{
    const PathologyBillRenderer renderer;
    const Figures figures = printFigures(
        name, timedRuns(kPdfWarmRuns, kPdfRuns, [&] { run(renderer.render(bill, paper)); }));
    return printGoal(name, figures.p50, goalMs);
}

/// The saved bill to its A4 PDF and to its 58 mm roll PDF, as print and "Download" make them.
int runPdfFigures(const QString &labUid)
{
    printLoad("at start");
    run(PrintFontLoad::bundled().ensureLoaded());
    const PathologyBill bill = tenItemBill(labUid);
    int missed = timedPdf("10-item bill, A4 PDF", kA4P50GoalMs, bill, DiagnosticPaper::a4);
    missed += timedPdf("10-item bill, 58 mm roll PDF", kRollP50GoalMs, bill, DiagnosticPaper::mm58);
    printLoad("at end");
    return missed;
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    using namespace parvelo;
    using namespace parvelo::bench;
    // The bill's PDFs are painted with fonts, which needs a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        BenchCloud local(backEndActions(), backEndTriggers());
        LocalCloud &cloud = local.cloud();
        RestAuthClient &auth = local.auth();
        SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
        // The operator signs in with the account that holds the lab's verified number, so the
        // ID token carries it as the back end requires.
        const QString labUid
            = AdminTool(cloud.settings()).createAccount(kLabEmail, kPassword, kLabPhone).uid;
        const AuthUser signedIn = run(auth.signInWithEmailAndPassword(kLabEmail, kPassword));
        if (signedIn.phoneNumber != kLabPhone) {
            std::fprintf(stderr, "the lab's account signed in without its number\n");
            return 1;
        }
        const int issue = runIssueFigures(cloud, auth, labUid);
        const int history = runHistoryFigures(cloud, auth, labUid);
        const int pdfs = runPdfFigures(labUid);
        return issue == 0 && history == 0 && pdfs == 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
