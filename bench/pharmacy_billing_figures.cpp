// A medical store operator's packing and bills over the local cloud on its own thread, with
// durable commits, through FirestorePharmacyBillingStore as the packing and history screens
// call it: the first save of a prescription's packing, then its bill with the read-back; then
// the first page of 30 of one India day's bills among 10,000. The machine's load average is
// printed before and after each part.
#include "bench/pharmacy_billing_figures.h"

#include "backend/host/local_cloud.h"
#include "models/accounts/user_schema.h"
#include "models/pharmacy/pharmacy_bill.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "models/pharmacy/pharmacy_prescription.h"
#include "platform/store/document_server.h"
#include "platform/store/firestore.h"
#include "platform/store/query_spec.h"
#include "services/pharmacy/pharmacy_billing_service.h"

#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTime>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace parvelo::bench::pharmacy_billing_figures_detail {
namespace {

using namespace Qt::StringLiterals;

// One prescription a round; the first round is not timed.
constexpr int kBillRounds = 300;
// Each goal is one line of the result: printGoal's returns are added up, and main exits with 0
// only when the whole sum is 0.
constexpr double kSaveP50GoalMs = 5;
constexpr double kSaveP99GoalMs = 20;
constexpr double kIssueP50GoalMs = 8;
constexpr double kIssueP99GoalMs = 25;

// The history: 100 India days of 100 bills; each round reads the first page of one day.
constexpr int kHistoryDays = 100;
// More than kPage, so that a day's first page is full and has more after it. At six minutes apart,
// up to 150 bills fit between 09:00 and midnight India time; with more, the last would slip into
// the next day.
constexpr int kBillsADay = 100;
constexpr int kPageRuns = 300;
// loadBills is given no page size, so this has to equal the size the store uses itself, or the
// check in runHistoryPages fails.
constexpr qsizetype kPage = 30;
constexpr double kPageP99GoalMs = 10;
constexpr int kBatch = 1000;

// Other ids than the clinic and operator of pharmacy_bench.cpp, whose prescriptions go into the
// same cloud after these.
const QString kClinic = u"clinic-billing"_s;
const QString kOperator = u"store-billing-operator"_s;
const QString kPhone = u"+919812340000"_s;
const QDate kVisitDay(2025, 11, 3);
// The 100 days run from 1 June to 8 September 2025.
const QDate kFirstHistoryDay(2025, 6, 1);

/// Token `token`'s shared prescription of kVisitDay, whole as the publisher writes it, with
/// five medicines.
Value prescriptionOf(int token)
{
    namespace F = PharmacyFeedSchema::Field;
    // The date text is part of both ids: token 7 gives the queue clinic-billing_2025-11-03 and the
    // encounter clinic-billing_2025-11-03_7. runSaveAndIssue passes the same clinic and date to
    // PharmacyPrescription::fromData.
    const QString date = kVisitDay.toString(Qt::ISODate);
    const QString queueId = kClinic + u'_' + date;
    // 09:00 in India is 03:30 UTC; one every two minutes.
    const Timestamp shared = Timestamp::fromDateTime(QDateTime(kVisitDay, QTime(3, 30), Qt::UTC))
        + std::chrono::seconds(120 * token);
    ValueList medicines;
    // Five medicines, one for each entry of historyBillOf's lineState and of packedLines, in the
    // same order. A medicine added here needs an entry in both.
    for (const char *medicine :
         {"Tab. Paracetamol 500mg ➔ 1-0-1 × 5 days", "Syp. Cetirizine 5ml ➔ 0-0-1 × 3 days",
          "Cap. Omeprazole 20mg ➔ खाली पेट, 1-0-0", "Tab. Azithromycin 500mg ➔ 1-0-0 × 3 days",
          "ORS ➔ as needed"})
        medicines.push_back(Value(QString::fromUtf8(medicine)));
    return Value(ValueMap {
        {F::schemaVersion.toString(), qint64(PharmacyFeedSchema::schemaVersion)},
        {F::businessId.toString(), kClinic},
        {F::encounterId.toString(), u"%1_%2"_s.arg(queueId).arg(token)},
        {F::queueId.toString(), queueId},
        {F::date.toString(), date},
        {F::tokenNumber.toString(), qint64(token)},
        {F::patientId.toString(), u"patient-%1"_s.arg(token)},
        {F::patientName.toString(), u"रवि कुमार %1"_s.arg(token)},
        {F::patientPhone.toString(), u"9876543210"_s},
        {F::age.toString(), u"34"_s},
        {F::gender.toString(), u"Male"_s},
        {F::weight.toString(), u"60"_s},
        {F::bp.toString(), u"120/80"_s},
        {F::clinicName.toString(), u"City Clinic"_s},
        {F::doctorName.toString(), u"Dr. Meera Rao"_s},
        {F::doctorDegree.toString(), u"MBBS"_s},
        {F::medicines.toString(), std::move(medicines)},
        {F::revision.toString(), qint64(1)},
        {F::firstSharedAt.toString(), shared},
        {F::updatedAt.toString(), shared},
    });
}

/// Bill `n` of history day `day`, on token `n`'s prescription, as the store writes it: four
/// medicines packed and priced, one not packed, ₹10 off.
Value historyBillOf(int day, int n)
{
    namespace F = PharmacyBillingSchema::BillField;
    namespace M = PharmacyBillingSchema::MedicalField;
    const QDate date = kFirstHistoryDay.addDays(day);
    // From 09:00 India time, one every six minutes.
    const Timestamp created = Timestamp::fromDateTime(QDateTime(date, QTime(3, 30), Qt::UTC))
        + std::chrono::seconds(360 * n);
    // Tokens start at 1 and n at 0. The highest, 100, is within the 301 prescriptions seeded, and
    // every history day bills the same 100 of them.
    const Value prescription = prescriptionOf(n + 1);
    // The sums are written out, not computed, so they must change together with lineState: 12550 +
    // 4000 + 8900 + 23000 = 48450 paise, less 1000 is 47450. The "-" is the line not packed; it
    // adds nothing and does not count as unpriced.
    return Value(ValueMap {
        {F::schemaVersion.toString(), qint64(PharmacyBillingSchema::version)},
        {F::pharmacyUid.toString(), kOperator},
        {F::businessId.toString(), kClinic},
        {F::encounterId.toString(), prescription[u"encounterId"]},
        {F::prescription.toString(), prescription},
        {F::lineState.toString(), u"12550,4000,8900,23000,-"_s},
        {F::subtotalPaise.toString(), qint64(48450)},
        {F::discountPaise.toString(), qint64(1000)},
        {F::totalPaise.toString(), qint64(47450)},
        {F::unpricedCount.toString(), qint64(0)},
        {F::medical.toString(),
         Value(ValueMap {{M::operatorName.toString(), u"Ravi"_s},
                         {M::medicalName.toString(), u"Asha Medical"_s},
                         {M::address.toString(), u"12 Civil Lines"_s},
                         {M::phoneE164.toString(), kPhone}})},
        {F::createdAt.toString(), created},
        {F::correctsBillId.toString(), QString()},
        {F::correctionReason.toString(), QString()},
    });
}

/// The operator's account and link, kBillRounds + 1 shared prescriptions and the history's
/// 10,000 bills, straight through the server a thousand to a commit.
void seedBilling(LocalCloud &cloud)
{
    // Shared by the two lambdas below: add fills it, flush commits and empties it.
    std::vector<DocumentWrite> batch;
    const auto flush = [&] {
        // The batch is captured by reference and cleared on the next line, which relies on
        // runOnCloudThread returning only once the commit has run.
        cloud.runOnCloudThread([&] { cloud.store()->commitWrites(batch); });
        batch.clear();
    };
    const auto add = [&](const QString &path, Value data) {
        DocumentWrite write;
        write.path = path;
        write.data = std::move(data);
        batch.push_back(std::move(write));
        // Equality is enough, since each call adds one write and a full batch is emptied at once.
        if (batch.size() == std::size_t(kBatch))
            flush();
    };
    namespace L = PharmacyMembershipSchema::Field;
    add(UserSchema::path(kOperator),
        Value(ValueMap {{u"role"_s, u"pharmacy"_s},
                        {u"status"_s, u"active"_s},
                        {u"businessName"_s, u"Asha Medical"_s}}));
    add(PharmacyMembershipSchema::path(kClinic, kPhone),
        Value(ValueMap {{L::schemaVersion.toString(), qint64(PharmacyMembershipSchema::version)},
                        {L::businessId.toString(), kClinic},
                        {L::phoneE164.toString(), kPhone},
                        {L::operatorName.toString(), u"Ravi"_s},
                        {L::medicalName.toString(), u"Asha Medical"_s},
                        {L::address.toString(), u"12 Civil Lines"_s},
                        {L::details.toString(), QString()},
                        {L::active.toString(), true}}));
    // Rounds run from 0 to kBillRounds and take token round + 1, so the untimed round needs a
    // prescription too: 301 in all.
    for (int token = 1; token <= kBillRounds + 1; ++token) {
        const Value prescription = prescriptionOf(token);
        add(PharmacyFeedSchema::path(kClinic, prescription[u"encounterId"].text()), prescription);
    }
    for (int day = 0; day < kHistoryDays; ++day) {
        // The bill's number is padded to three digits, so day 7's bill 5 is h7-005 and a day's ids
        // sort as text in the order of their times.
        for (int n = 0; n < kBillsADay; ++n)
            add(PharmacyBillingSchema::bill(kOperator,
                                            u"h%1-%2"_s.arg(day).arg(n, 3, 10, QChar(u'0'))),
                historyBillOf(day, n));
    }
    // The seed is 2 + 301 + 10,000 = 10,303 documents: ten full commits, and the 303 left over are
    // written here.
    if (!batch.empty())
        flush();
}

/// Four of five packed, three priced: the bill still has an unpriced line, as a counter
/// often issues it.
PharmacyPackingLines packedLines()
{
    // Priced lines give 12550 + 4000 + 8900 = 25450 paise; less the discount of 1000 that is
    // 24450, with one line unpriced. runSaveAndIssue checks each bill against these two numbers,
    // so they change together.
    return {PharmacyPackingLine(true, 12550), PharmacyPackingLine(true, 4000),
            PharmacyPackingLine(true, 8900), PharmacyPackingLine::packedWithoutPrice,
            PharmacyPackingLine::notPacked};
}

int runSaveAndIssue(const FirestorePharmacyBillingStore &store,
                    const PharmacyReaderSession &session)
{
    std::vector<double> saves;
    std::vector<double> issues;
    const PharmacyPackingLines lines = packedLines();
    for (int round = 0; round <= kBillRounds; ++round) {
        // A new token every round keeps each save the first one of its prescription. The data is
        // built just as the seed built it, and before the timer starts.
        const Value data = prescriptionOf(round + 1);
        const PharmacyPrescription prescription = PharmacyPrescription::fromData(
            data[u"encounterId"].text(), data, kClinic, kVisitDay.toString(Qt::ISODate));
        QElapsedTimer timer;
        timer.start();
        const PharmacyPackingDraft draft
            = run(store.saveDraft(PharmacyDraftSave {prescription, lines, 1000, {}, 0}, session));
        const double saved = elapsedMicros(timer);
        // Taken between the two timed spans, so that making the id counts in neither.
        const QString billId = store.newBillId();
        timer.start();
        // The issue carries the work revision the save returned, so it has to follow the save,
        // with the same lines and discount.
        const PharmacyBill bill = run(store.issueBill(
            PharmacyBillIssue {billId, prescription, lines, 1000, {}, {}, draft.workRevision()},
            session));
        const double issued = elapsedMicros(timer);
        // Checked on every round, the untimed one included: a wrong bill ends the part with one
        // miss and no figures, rather than timing something that did not work.
        if (bill.billId() != billId || bill.totalPaise() != 24450 || bill.unpricedCount() != 1) {
            std::fprintf(stderr, "bill %s came back other than issued\n", qPrintable(billId));
            return 1;
        }
        if (round > 0) {
            saves.push_back(saved);
            issues.push_back(issued);
        }
    }
    const Figures save = printFigures("saveDraft, first save of a prescription", std::move(saves));
    const Figures issue = printFigures("issueBill with its read-back", std::move(issues));
    return printGoal("saveDraft p50", save.p50, kSaveP50GoalMs)
        + printGoal("saveDraft p99", save.p99, kSaveP99GoalMs)
        + printGoal("issueBill p50", issue.p50, kIssueP50GoalMs)
        + printGoal("issueBill p99", issue.p99, kIssueP99GoalMs);
}

/// The history's query of India day `day`, as the store asks it.
QuerySpec historyQuery(const Firestore &firestore, QDate day)
{
    const QString createdAt = PharmacyBillingSchema::BillField::createdAt.toString();
    // 19,800 seconds is India's 5 h 30 min ahead of UTC, so the day of 1 June starts at 18:30 UTC
    // on 31 May.
    const auto midnight
        = [](QDate date) { return Timestamp::fromDate(date) - std::chrono::seconds(19'800); };
    // The range takes in the first midnight and leaves out the next, so a bill on the boundary
    // belongs to one day only. The document id settles the order of bills made at the same moment.
    // One row beyond the page, 31 in all, tells whether more follow.
    return firestore.collection(PharmacyBillingSchema::bills(kOperator))
        .where(createdAt, WhereOp::isGreaterThanOrEqualTo, Value(midnight(day)))
        .where(createdAt, WhereOp::isLessThan, Value(midnight(day.addDays(1))))
        .orderBy(createdAt, true)
        .orderBy(documentIdField(), true)
        .limit(int(kPage) + 1)
        .spec();
}

int runHistoryPages(LocalCloud &cloud, const Firestore &firestore,
                    const FirestorePharmacyBillingStore &store,
                    const PharmacyReaderSession &session)
{
    std::vector<double> pages;
    for (int round = 0; round <= kPageRuns; ++round) {
        // The 301 rounds go round the 100 days about three times, so most timed reads are of a day
        // already read before.
        const QDate day = kFirstHistoryDay.addDays(round % kHistoryDays);
        QElapsedTimer timer;
        timer.start();
        const PharmacyBillPage page = run(store.loadBills({day, day, std::nullopt}, session));
        const double read = elapsedMicros(timer);
        // With 100 bills a day the page should run from bill 99, made at 18:54 India time, down to
        // bill 70, made at 16:00. The check compares the count, hasMore and the times of the two
        // ends.
        if (page.bills.size() != kPage || !page.hasMore
            || page.bills.front().createdAt() <= page.bills.back().createdAt()) {
            std::fprintf(stderr, "%lld bills on %s, not the day's 30 newest\n",
                         static_cast<long long>(page.bills.size()),
                         qPrintable(day.toString(Qt::ISODate)));
            return 1;
        }
        if (round > 0)
            pages.push_back(read);
    }
    // The same queries answered on the cloud's own thread, without the hops between threads
    // and the bills' checks: what the store's reading costs alone.
    std::vector<double> answers;
    // Here firestore only builds the query; the store is asked directly. The samples are read
    // after this call, which again relies on it waiting for the work to end.
    cloud.runOnCloudThread([&] {
        for (int round = 0; round <= kPageRuns; ++round) {
            // Built before the timer starts, so that the figure holds the query alone.
            const QuerySpec spec
                = historyQuery(firestore, kFirstHistoryDay.addDays(round % kHistoryDays));
            QElapsedTimer timer;
            timer.start();
            const std::size_t found = cloud.store()->query(spec).size();
            // An empty answer leaves no sample, so that a query finding nothing cannot lower the
            // figure.
            if (round > 0 && found > 0)
                answers.push_back(elapsedMicros(timer));
        }
    });
    const Figures page = printFigures("loadBills, first page of 30 of a day", std::move(pages));
    printFigures("  the same query, on the cloud's thread", std::move(answers));
    // Only the page as the screens get it has a goal; the query's own figure is printed for
    // comparison.
    return printGoal("loadBills page p99", page.p99, kPageP99GoalMs);
}

} // namespace
} // namespace parvelo::bench::pharmacy_billing_figures_detail

namespace parvelo::bench {

int runBillingFigures(LocalCloud &cloud)
{
    using namespace pharmacy_billing_figures_detail;
    printLoad("at start");
    QElapsedTimer seeding;
    seeding.start();
    seedBilling(cloud);
    std::printf("%d prescriptions and %d bills of %d days written in %.1f s\n", kBillRounds + 1,
                kHistoryDays * kBillsADay, kHistoryDays, double(seeding.elapsed()) / 1000.0);

    // The same operator and phone as the seeded account and link, for the session and the client's
    // caller alike.
    const PharmacyReaderSession session {kOperator, kPhone};
    Firestore firestore(cloud.clientServer(), CallerIdentity {kOperator, kPhone});
    const FirestorePharmacyBillingStore store(
        firestore, [session] { return std::optional<PharmacyReaderSession>(session); });
    int missed = 0;
    // A failure in the first part also skips the history pages. It counts as one miss, and the
    // client is still terminated below.
    try {
        missed += runSaveAndIssue(store, session);
        missed += runHistoryPages(cloud, firestore, store, session);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "billing failed: %s\n", error.what());
        missed += 1;
    }
    run(firestore.terminate());
    printLoad("at end");
    return missed;
}

} // namespace parvelo::bench
