/*
 * Covers what a counter does with a referral that already exists: issuing the clinic's bill from
 * it, and sending the patient back to the waiting queue. The fixture writes one referral and keeps
 * the order, token and queue documents as they stood right after it; the tests compare against
 * those copies or put them back with a single change. Billing is expected to leave all three as
 * they were, while a return changes the token and the queue's revision and marks the referral as
 * returned. Refusals runs both operations on the same spoiled state, so each case shows which of
 * the two depends on the spoiled part.
 */
#include "services/diagnostics/diagnostic_order_world.h"

#include "support/diagnostic_documents.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_bill_return_test {
namespace {

using test::argumentError;
using test::catalogItem;
using test::ClinicDocuments;
using test::fields;
using test::outcomeOf;
using test::runTask;
using test::stateError;
using test::with;
using test::without;

// Serves as the bill's id too: a bill is stored under, and carries, the id of its referral.
const QString kOrder = u"b1_2026-03-12_5_1"_s;
const QString kNoAccess = u"The doctor has not enabled your test-counter access."_s;
const QString kReferralChanged = u"The patient referral changed. Reopen the counter."_s;

// Token 5 referred for CBC (at the clinic, 150.00) and a lipid profile (outside); the counter
// then works on it.
class BillReturnTest : public test::DiagnosticOrderTest
{
public:
    void SetUp() override
    {
        DiagnosticOrderTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check
        // refer() would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        refer();
    }

    // Returns void because ASSERT_EQ needs that. The three documents are read after the order has
    // succeeded, so they hold the state that both operations start from.
    void refer()
    {
        ASSERT_EQ(outcomeOf(order(call())), u"ok"_s);
        referral = read(orderPath(kOrder));
        referredToken = read(tokenPath(5));
        referredQueue = read(queuePath());
        // Drops the reads recorded while referring, so that a test sees only the paths read by its
        // own calls.
        watched->forget();
    }

    // Gives the outcome as text, "ok" or the failure, so a success and a refusal can be checked by
    // the same comparison.
    QString issue(DiagnosticBillService *by = nullptr)
    {
        return outcomeOf((by ? by : bills.get())->issueBill(kClinic, kOrder));
    }
    QString giveBack() { return outcomeOf(service->returnToQueue(kClinic, kOrder)); }

    // Public, because the arrange functions in Refusals reach these through a BillReturnTest
    // reference from inside a derived test class, where protected members would not be accessible.
    Value referral;
    Value referredToken;
    Value referredQueue;
};

TEST_F(BillReturnTest, TheBillIsTheReferralsOwn)
{
    const DiagnosticBill bill = runTask(bills->issueBill(kClinic, kOrder));
    EXPECT_EQ(bill.billId(), kOrder);
    // Only the CBC counts: 150.00 is 15000 paise, and the lipid profile done outside adds neither
    // an amount nor an item.
    EXPECT_EQ(bill.totalPaise(), 15000);
    EXPECT_EQ(bill.items(), (ValueList {catalogItem(u"CBC"_s, 15000)}));
    EXPECT_EQ(bill.field(u"createdBy"), Value(kClinic));
    const Value stored = read(billPath(kOrder));
    // The whole key list is compared, so a field added to the stored bill fails here until it is
    // listed.
    EXPECT_EQ(stored.map().keys(),
              (std::vector<QString> {u"schemaVersion"_s, u"businessId"_s, u"orderId"_s, u"billId"_s,
                                     u"orderSnapshot"_s, u"clinicBill"_s, u"createdAt"_s,
                                     u"createdBy"_s}));
    // The three dropped fields are the ones a return sets, so the snapshot comes out the same
    // whether the bill is issued before or after the patient is sent back.
    EXPECT_EQ(stored[u"orderSnapshot"],
              without(without(without(referral, u"status"), u"returnedAt"), u"returnedBy"));
    // The clinic's bill stands twice in the document: inside the snapshot and again at the top
    // level. Both must equal the referral's.
    EXPECT_EQ(stored[u"clinicBill"], referral[u"clinicBill"]);
    // Billing moves neither the referral, the token nor the queue.
    EXPECT_EQ(read(orderPath(kOrder)), referral);
    EXPECT_EQ(read(tokenPath(5)), referredToken);
    EXPECT_EQ(read(queuePath()), referredQueue);
}

TEST_F(BillReturnTest, IssuingAgainReturnsTheFirstBill)
{
    ASSERT_EQ(issue(), u"ok"_s);
    const Value first = read(billPath(kOrder));
    // Comparing contents alone would miss a rewrite with identical values; the update time would
    // still move.
    const std::optional<Timestamp> written = updateTime(billPath(kOrder));
    // The second call comes from a different account, so a bill made afresh would name the staff
    // member in createdBy instead of the clinic.
    signInStaff();
    const DiagnosticBill again = runTask(bills->issueBill(kClinic, kOrder));
    EXPECT_EQ(again.field(u"createdBy"), Value(kClinic));
    EXPECT_EQ(again.createdAt(), first[u"createdAt"].toTimestamp());
    EXPECT_EQ(read(billPath(kOrder)), first);
    EXPECT_EQ(updateTime(billPath(kOrder)), written);
}

TEST_F(BillReturnTest, APriceChangeNeverReachesAnOlderReferral)
{
    // Raises the CBC from 15000 to 99900 after the referral was written. A total of 15000 then
    // shows that the price comes from the referral and not from the current catalogue.
    put(catalogPath(),
        fields({{u"schemaVersion"_s, 1}, {u"items"_s, ValueList {catalogItem(u"CBC"_s, 99900)}}}));
    EXPECT_EQ(runTask(bills->issueBill(kClinic, kOrder)).totalPaise(), 15000);
}

TEST_F(BillReturnTest, TwoCountersIssuingAtOnceEndWithOneBill)
{
    // Both tasks are started before either is waited for, through two separate services, so the
    // two calls can overlap.
    auto first = test::startTask(bills->issueBill(kClinic, kOrder));
    auto second = test::startTask(otherBills->issueBill(kClinic, kOrder));
    // The results are taken only once both tasks are done; a timeout ends the test here.
    ASSERT_TRUE(
        test::waitUntil([&] { return first->done() && second->done(); }, std::chrono::seconds(30)));
    const DiagnosticBill a = first->result();
    const DiagnosticBill b = second->result();
    // Equal creation times mean that one call got the other's bill back. The next check ties that
    // time to the stored document.
    EXPECT_EQ(a.createdAt(), b.createdAt());
    EXPECT_EQ(a.createdAt(), read(billPath(kOrder))[u"createdAt"].toTimestamp());
}

TEST_F(BillReturnTest, ReturningPutsThePatientBackUnderTheSameToken)
{
    signInStaff();
    const DiagnosticReferral returned = runTask(service->returnToQueue(kClinic, kOrder));
    EXPECT_EQ(returned.status(), u"returned"_s);
    EXPECT_TRUE(returned.field(u"returnedAt").isTimestamp());
    EXPECT_EQ(returned.field(u"returnedBy"), Value(kStaff));
    EXPECT_TRUE(returned.nextPatient().isNull());
    // Compared as a whole document: only the two status fields may differ from the token as it was
    // referred, so its number and every other field must survive the return.
    EXPECT_EQ(read(tokenPath(5)),
              with(referredToken, {{u"status"_s, "waiting"}, {u"diagnosticStatus"_s, "returned"}}));
    EXPECT_EQ(read(queuePath()), with(referredQueue, {{u"transitionRevision"_s, 5}}));

    // A second return writes nothing.
    const ClinicDocuments after = documents();
    // Returning twice counts as success, but the revision must stay at 5 and returnedAt must keep
    // its first value.
    EXPECT_EQ(giveBack(), u"ok"_s);
    EXPECT_EQ(documents(), after);

    // The bill can still be issued, from a snapshot without the return's fields.
    ASSERT_EQ(issue(), u"ok"_s);
    // The referral now really holds "returned", a time and a name in these fields, so their
    // absence proves that they are removed when the snapshot is built.
    const Value snapshot = read(billPath(kOrder))[u"orderSnapshot"];
    EXPECT_FALSE(snapshot.contains(u"status"));
    EXPECT_FALSE(snapshot.contains(u"returnedAt"));
    EXPECT_FALSE(snapshot.contains(u"returnedBy"));
}

TEST_F(BillReturnTest, ReturningWhileTheQueueIsPaused)
{
    // A paused queue accepts the return and stays paused; a closed one refuses it, as the
    // queue_closed case in Refusals shows.
    put(queuePath(), with(referredQueue, {{u"status"_s, "paused"}}));
    EXPECT_EQ(giveBack(), u"ok"_s);
    EXPECT_EQ(read(queuePath()),
              with(referredQueue, {{u"status"_s, "paused"}, {u"transitionRevision"_s, 5}}));
    EXPECT_EQ(read(tokenPath(5))[u"status"], Value(u"waiting"_s));
}

// One spoiled state with the outcome expected from each operation. Where only one of the two texts
// is "ok", the spoiled part matters to one operation alone.
struct RefusalCase
{
    const char *name;
    std::function<void(BillReturnTest &)> arrange;
    QString issueBill; // "ok" or the failure
    QString returnToQueue;
};

// Each case spoils one thing; neither operation may change anything when it refuses.
TEST_F(BillReturnTest, Refusals)
{
    using T = BillReturnTest;
    // The changes are copied into a ValueMap held by the returned function, because the array
    // behind an initializer_list is gone by the time the case runs.
    const auto referralWith = [](std::initializer_list<ValueMap::Entry> changes) {
        return [changes = ValueMap(changes)](T &t) {
            // Works on a copy, since the saved referral is needed unchanged to reset the next
            // case.
            ValueMap map = t.referral.map();
            for (const auto &[key, value] : changes)
                map.insert(key, value);
            t.put(t.orderPath(kOrder), Value(map));
        };
    };
    const auto tokenWith = [](std::initializer_list<ValueMap::Entry> changes) {
        return [changes = ValueMap(changes)](T &t) {
            ValueMap map = t.referredToken.map();
            for (const auto &[key, value] : changes)
                map.insert(key, value);
            t.put(t.tokenPath(5), Value(map));
        };
    };
    // A bill that belongs, with its snapshot, to clinic b2 but sits under b1.
    const auto foreignBill = [](T &t) {
        const Value snapshot
            = with(without(without(without(t.referral, u"status"), u"returnedAt"), u"returnedBy"),
                   {{u"businessId"_s, "b2"}});
        t.put(t.billPath(kOrder),
              fields({{u"schemaVersion"_s, 1},
                      {u"businessId"_s, "b2"},
                      {u"orderId"_s, kOrder},
                      {u"billId"_s, kOrder},
                      {u"orderSnapshot"_s, snapshot},
                      {u"clinicBill"_s, t.referral[u"clinicBill"]},
                      {u"createdBy"_s, "b1"}}));
    };
    const std::vector<RefusalCase> cases {
        {"referral_missing", [](T &t) { t.remove(t.orderPath(kOrder)); },
         stateError(u"The saved test referral is unavailable."_s),
         stateError(u"This test referral is unavailable."_s)},
        {"referral_of_another_clinic", referralWith({{u"businessId"_s, "b2"}}),
         stateError(u"The test referral belongs to another clinic."_s),
         stateError(u"The referral does not belong to this clinic."_s)},
        {"referral_of_another_id", referralWith({{u"orderId"_s, "b1_2026-03-12_5_9"}}),
         stateError(u"The test referral belongs to another clinic."_s),
         stateError(u"The referral does not belong to this clinic."_s)},
        {"referral_schema_2", referralWith({{u"schemaVersion"_s, 2}}),
         stateError(u"The saved test referral is invalid."_s),
         stateError(u"The saved test referral is invalid."_s)},
        {"nothing_performed_at_the_clinic",
         [](T &t) {
             // With only an outside test left there is nothing for the clinic to bill, yet the
             // patient can still be sent back.
             const Value outside = test::withDiagnosticTests(
                 t.referral, {test::diagnosticTest(u"Lipid Profile"_s, false)});
             t.put(t.orderPath(kOrder), outside);
         },
         stateError(u"None of these tests are available at this clinic. Print the test slip."_s),
         u"ok"_s},
        {"stored_bill_id_differs",
         [](T &t) {
             // Issues a real bill first and then changes only its id, so the next issue meets a
             // stored bill that disagrees with its referral.
             runTask(t.bills->issueBill(kClinic, kOrder));
             t.put(t.billPath(kOrder),
                   with(t.read(t.billPath(kOrder)), {{u"billId"_s, "b1_2026-03-12_5_2"}}));
         },
         stateError(u"The saved test bill does not match its referral."_s), u"ok"_s},
        {"stored_bill_of_another_clinic", foreignBill,
         stateError(u"The saved test bill needs review."_s), u"ok"_s},
        {"queue_closed",
         [](T &t) {
             // Billing never looks for an open queue, so only the return is refused.
             t.put(t.queuePath(), with(t.referredQueue, {{u"status"_s, "closed"}}));
         },
         u"ok"_s, stateError(u"Open an active clinic queue before continuing."_s)},
        {"token_missing", [](T &t) { t.remove(t.tokenPath(5)); }, u"ok"_s,
         stateError(u"The referred patient is unavailable."_s)},
        {"token_revision_differs", tokenWith({{u"diagnosticRevision"_s, 2}}), u"ok"_s,
         stateError(kReferralChanged)},
        {"token_no_longer_skipped", tokenWith({{u"status"_s, "completed"}}), u"ok"_s,
         stateError(kReferralChanged)},
        {"token_parked_for_another_referral",
         tokenWith({{u"diagnosticOrderId"_s, "b1_2026-03-12_5_2"}}), u"ok"_s,
         stateError(kReferralChanged)},
        {"staff_grant_disabled",
         [](T &t) {
             t.put(DiagnosticPaths::staff(kClinic, kPhone), T::counterGrant(false));
             t.signInStaff();
         },
         stateError(kNoAccess), stateError(kNoAccess)},
        {"staff_blocked",
         [](T &t) {
             t.put(UserSchema::path(kStaff),
                   with(Value(test::activeStaff(kClinic)), {{u"adminAccessBlocked"_s, true}}));
             t.signInStaff();
         },
         stateError(kNoAccess), stateError(kNoAccess)},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the state right after the referral.
        seedClinic();
        // Puts the saved documents back instead of referring again, so every case starts from the
        // same revisions and times.
        put(queuePath(), referredQueue);
        put(tokenPath(5), referredToken);
        put(orderPath(kOrder), referral);
        // Some cases leave a bill behind, and the next issue would find it instead of creating its
        // own.
        remove(billPath(kOrder));
        c.arrange(*this);

        // Billing goes first because it leaves the referral, token and queue alone; a successful
        // return would change the state that the other operation is meant to be tried on.
        for (const bool billing : {true, false}) {
            const ClinicDocuments before = documents();
            const QString outcome = billing ? issue() : giveBack();
            EXPECT_EQ(outcome, billing ? c.issueBill : c.returnToQueue)
                << (billing ? "issueBill" : "returnToQueue");
            if (outcome != u"ok"_s) {
                EXPECT_EQ(documents(), before);
            }
            // A bill issued just now is not part of the arranged state, so it goes before the
            // return is tried. A bill placed by the case itself stays.
            if (billing && outcome == u"ok"_s)
                remove(billPath(kOrder));
        }
    }
}

TEST_F(BillReturnTest, BadIdsAreRefusedBeforeAnyRead)
{
    const QString bad = u"The clinic or test identifier is invalid."_s;
    // Each row spoils one identifier and keeps the other valid: a leading space, a slash, an empty
    // text, a trailing space and a slash inside the order id.
    for (const auto &[businessId, orderId] :
         std::vector<std::pair<QString, QString>> {{u" b1"_s, kOrder},
                                                   {u"b1/x"_s, kOrder},
                                                   {kClinic, u""_s},
                                                   {kClinic, kOrder + u" "_s},
                                                   {kClinic, u"b1_2026-03-12/5_1"_s}}) {
        SCOPED_TRACE(QString(businessId + u" | "_s + orderId).toStdString());
        // Cleared for each row, so the empty list checked below speaks for this row's four calls
        // alone.
        watched->forget();
        EXPECT_EQ(outcomeOf(bills->issueBill(businessId, orderId)), argumentError(bad));
        EXPECT_EQ(outcomeOf(service->returnToQueue(businessId, orderId)), argumentError(bad));
        // The two reference functions are plain calls and throw directly; the operations above
        // report the same kind of error through their tasks.
        EXPECT_THROW(service->orderReference(businessId, orderId), ArgumentError);
        EXPECT_THROW(bills->billReference(businessId, orderId), ArgumentError);
        EXPECT_TRUE(watched->readPaths.isEmpty());
    }
    EXPECT_EQ(service->orderReference(kClinic, kOrder).path(), orderPath(kOrder));
    EXPECT_EQ(bills->billReference(kClinic, kOrder).path(), billPath(kOrder));
}

} // namespace
} // namespace parvelo::diagnostic_bill_return_test
