/*
 * Checks what happens when a doctor sends the patient being served for tests: which calls are
 * refused, and what an accepted one stores and returns. A table drives one parameterized test,
 * where a row prepares the stored documents, alters the standard call, and names the expected
 * outcome; refusals must also leave the documents as they were. Separate tests use hooks on the
 * watched store, either to prove that bad arguments cause no reads or to change data right after
 * the waiting patients are queried. Those hooks separate changes that make the order choose again
 * from changes that end it.
 */
#include "services/diagnostics/diagnostic_order_world.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_order_test {
namespace {

using test::argumentError;
using test::catalogItem;
using test::ClinicDocuments;
using test::fields;
using test::OrderCall;
using test::stateError;
using test::with;
using test::without;

// These texts are compared in full with the thrown message, so rewording one in the service breaks
// the cases that use it. They must stay above kOrderCases, which copies them during static
// initialization, and that runs in order of definition within a file.
const QString kReview = u"Review the patient, test list and instructions."_s;
const QString kTestCount = u"Choose between 1 and 30 tests."_s;
const QString kQueueChanged = u"The queue changed. Reopen this patient before prescribing tests."_s;
const QString kQueueChanging = u"The queue is changing. Wait a moment and try again."_s;
const QString kInactive = u"Open an active clinic queue before continuing."_s;
const QString kNoDay = u"The test referral must belong to an existing clinic day."_s;
// The id joins the queue id, the token number and the referral's revision: b1_2026-03-12, token 5,
// first referral. A second referral for the same token ends in _5_2.
const QString kFirstOrder = u"b1_2026-03-12_5_1"_s;

// Turns the two expected exception types into prefixed text, so one string comparison covers
// success, argument errors and state errors. An exception of another type passes through and fails
// the test.
class OrderTest : public test::DiagnosticOrderTest
{
public:
    /// The call's outcome and, when it succeeded, the referral it returned.
    std::pair<QString, std::optional<DiagnosticReferral>> run(const OrderCall &c)
    {
        // Stays empty when the call throws, so callers must look at the outcome or the optional
        // before using the referral.
        std::optional<DiagnosticReferral> referral;
        QString outcome = u"ok"_s;
        try {
            referral = test::runTask(order(c));
        } catch (const ArgumentError &e) {
            outcome = argumentError(e.message());
        } catch (const StateError &e) {
            outcome = stateError(e.message());
        }
        return {outcome, referral};
    }
};

// One row of the table. The arrange step changes what is stored and the change step alters what
// the caller sends, so a row can make the two disagree.
struct OrderCase
{
    const char *name;
    // Must hold a callable, because the test body calls it without a check; the same goes for
    // change. Rows with nothing to do pass noArrange or noChange, since calling an empty
    // std::function throws.
    std::function<void(OrderTest &)> arrange;
    std::function<void(OrderCall &)> change;
    // Either "ok" or the text built by argumentError or stateError. Any value other than "ok" also
    // turns on the comparison of the documents before and after.
    QString expected;
    /// For a success: what the referral, the token and the queue must show.
    std::function<void(OrderTest &, const DiagnosticReferral &)> check;
};

class OrderTable : public OrderTest, public testing::WithParamInterface<OrderCase>
{ };

void noArrange(OrderTest &) { }
void noChange(OrderCall &) { }

// Numbers the names from 1, so they are all different and cannot trip the rule against listing a
// test twice. manyNames(31) runs from "Test 1" to "Test 31", one over the limit.
QStringList manyNames(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(u"Test %1"_s.arg(i));
    return names;
}

// The whole referral of the standard call: its tests, bill, patient and clinic.
void checkStandard(OrderTest &t, const DiagnosticReferral &referral)
{
    EXPECT_EQ(referral.orderId(), kFirstOrder);
    // CBC is in the clinic's catalog and carries its price. Lipid Profile is not, so its price is
    // a null value and not 0, which would read as a free test.
    EXPECT_EQ(referral.tests(),
              (ValueList {fields({{u"testName"_s, "CBC"},
                                  {u"clinicAvailable"_s, true},
                                  {u"pricePaise"_s, 15000}}),
                          fields({{u"testName"_s, "Lipid Profile"},
                                  {u"clinicAvailable"_s, false},
                                  {u"pricePaise"_s, Value()}})}));
    // The bill lists just the tests the clinic can do itself, so the total is the 15000 for CBC
    // and Lipid Profile adds nothing.
    EXPECT_EQ(
        referral.clinicBill(),
        fields({{u"items"_s, ValueList {catalogItem(u"CBC"_s, 15000)}}, {u"totalPaise"_s, 15000}}));
    EXPECT_EQ(referral.patient(),
              fields({{u"patientId"_s, "p1"},
                      {u"name"_s, "Asha Devi"},
                      {u"phone"_s, "9876543210"},
                      {u"age"_s, "34"},
                      {u"gender"_s, "Female"},
                      {u"weight"_s, "60"},
                      {u"bp"_s, "120/80"}}));
    EXPECT_EQ(referral.clinic(),
              fields({{u"name"_s, "City Clinic"},
                      {u"doctorName"_s, "Dr. Meera Rao"},
                      {u"doctorDegree"_s, "MBBS"},
                      {u"doctorRegistrationNumber"_s, "UP-12345"},
                      {u"address"_s, "12 Civil Lines, Kanpur"},
                      {u"phone"_s, "0512-2345678"}}));
    EXPECT_EQ(referral.instructions(), u"Fasting 10 hours."_s);
    EXPECT_EQ(referral.status(), u"awaiting_tests"_s);
    EXPECT_TRUE(referral.createdAt().has_value());
    EXPECT_EQ(referral.field(u"createdBy"), Value(u"b1"_s));
    EXPECT_EQ(referral.field(u"pathologyShared"), Value(true));
    // A referral that has not come back keeps a null time but an empty text for the person, so the
    // two fields need different comparisons.
    EXPECT_EQ(referral.field(u"returnedAt"), Value());
    EXPECT_EQ(referral.field(u"returnedBy"), Value(u""_s));
    EXPECT_EQ(referral.date(), u"2026-03-12"_s);
    EXPECT_EQ(referral.nextPatient()[u"tokenNumber"], Value(6));

    // The whole token is compared with the served one plus five changes, so an unexpected change
    // to another field fails here too. The token is stored as skipped, not completed, while the
    // patient is away for tests.
    EXPECT_EQ(t.read(t.tokenPath(5)),
              with(t.servedToken(),
                   {{u"status"_s, "skipped"},
                    {u"actionBy"_s, "Owner"},
                    {u"diagnosticOrderId"_s, kFirstOrder},
                    {u"diagnosticRevision"_s, 1},
                    {u"diagnosticStatus"_s, "awaiting_tests"}}));
    // Moving the queue on changes two fields together: the current token goes from 5 to 6 and the
    // transition revision goes up by one. The rest of the queue document must stay as it was.
    EXPECT_EQ(t.read(t.queuePath()),
              with(t.queue(), {{u"currentToken"_s, 6}, {u"transitionRevision"_s, 4}}));
}

TEST_P(OrderTable, SendingThePatientForTests)
{
    const OrderCase &c = GetParam();
    c.arrange(*this);
    OrderCall orderCall = call();
    c.change(orderCall);
    // Taken after arrange, so the row's own preparation does not count as a change made by the
    // order.
    const ClinicDocuments before = documents();
    const auto [outcome, referral] = run(orderCall);
    EXPECT_EQ(outcome, c.expected);
    // A call that should succeed but was refused has already failed the outcome check; testing the
    // optional here keeps that failure from also dereferencing an empty referral.
    if (referral && c.check)
        c.check(*this, *referral);
    if (c.expected != u"ok"_s) {
        // No refusal leaves a partial write.
        EXPECT_EQ(documents(), before);
    }
}

const std::vector<OrderCase> kOrderCases {
    {"standard", noArrange, noChange, u"ok"_s, checkStandard},
    {"repeat_after_lost_reply", [](OrderTest &t) { test::runTask(t.order(t.call())); }, noChange,
     u"ok"_s,
     [](OrderTest &t, const DiagnosticReferral &referral) {
         // The first call already moved the queue to token 6 while the repeat still expects 5. It
         // succeeds anyway, because a repeat that matches the pending referral gets that referral
         // back instead of the queue-changed refusal. No next patient is returned, as the repeat
         // calls nobody.
         EXPECT_EQ(referral.orderId(), kFirstOrder);
         EXPECT_TRUE(referral.nextPatient().isNull());
         // The queue moved once.
         EXPECT_EQ(t.read(t.queuePath()),
                   with(t.queue(), {{u"currentToken"_s, 6}, {u"transitionRevision"_s, 4}}));
     }},
    {"repeat_with_names_in_other_case", [](OrderTest &t) { test::runTask(t.order(t.call())); },
     [](OrderCall &c) {
         // The second name differs from the first order in case alone, and still counts as the
         // same request. Dropping a test or changing the instructions, as in the rows below, makes
         // it a different order and is refused.
         c.testNames = {u"CBC"_s, u"lipid profile"_s};
     },
     u"ok"_s,
     [](OrderTest &, const DiagnosticReferral &referral) {
         EXPECT_EQ(referral.orderId(), kFirstOrder);
     }},
    {"different_second_order", [](OrderTest &t) { test::runTask(t.order(t.call())); },
     [](OrderCall &c) { c.testNames = {u"CBC"_s}; },
     stateError(u"This patient already has a pending test referral."_s), nullptr},
    {"second_order_other_instructions", [](OrderTest &t) { test::runTask(t.order(t.call())); },
     [](OrderCall &c) { c.instructions = u"Empty stomach."_s; },
     stateError(u"This patient already has a pending test referral."_s), nullptr},
    {"open_referral_id_not_text",
     [](OrderTest &t) {
         // The token says a referral is pending, but its id is the number 7 and not text, so it
         // cannot be matched to a referral and the order is refused.
         t.put(t.tokenPath(5),
               with(t.servedToken(),
                    {{u"diagnosticStatus"_s, "awaiting_tests"}, {u"diagnosticOrderId"_s, 7}}));
     },
     noChange, stateError(u"The test referral needs review."_s), nullptr},
    {"returned_and_served_again",
     [](OrderTest &t) {
         // A returned referral no longer blocks a new one. Its revision stays on the token and is
         // the base for the next.
         t.put(t.tokenPath(5),
               with(t.servedToken(),
                    {{u"diagnosticStatus"_s, "returned"},
                     {u"diagnosticOrderId"_s, kFirstOrder},
                     {u"diagnosticRevision"_s, 1}}));
     },
     noChange, u"ok"_s,
     [](OrderTest &t, const DiagnosticReferral &referral) {
         // Revision 1 on the token leads to 2, which shows up in the id, the referral and the
         // token alike. Reusing 1 would collide with the returned referral's id.
         EXPECT_EQ(referral.orderId(), u"b1_2026-03-12_5_2"_s);
         EXPECT_EQ(referral.diagnosticRevision(), 2);
         EXPECT_EQ(t.read(t.tokenPath(5))[u"diagnosticRevision"], Value(2));
     }},
    {"only_outside_tests", noArrange,
     [](OrderCall &c) {
         c.testNames = {u"Lipid Profile"_s, u"Vitamin D"_s};
     },
     u"ok"_s,
     [](OrderTest &, const DiagnosticReferral &referral) {
         // With no clinic test on the order, the bill is still present, with an empty list and a
         // total of 0.
         EXPECT_EQ(referral.clinicBill(),
                   fields({{u"items"_s, ValueList {}}, {u"totalPaise"_s, 0}}));
     }},
    {"price_changed_after_loading",
     [](OrderTest &t) {
         // The stored CBC price rises to 16000 while the call still carries the list loaded
         // earlier, so the order is refused before the patient is billed at a price the doctor did
         // not see.
         t.put(t.catalogPath(),
               fields({{u"schemaVersion"_s, 1},
                       {u"items"_s,
                        ValueList {catalogItem(u"CBC"_s, 16000),
                                   catalogItem(u"Thyroid Profile"_s, 45000)}}}));
     },
     noChange,
     stateError(
         u"The clinic test prices changed. Reopen the test form and review the current prices."_s),
     nullptr},
    {"catalogue_schema_2",
     [](OrderTest &t) {
         // The items stay unchanged, so the refusal comes from the schema version alone.
         t.put(t.catalogPath(), with(t.read(t.catalogPath()), {{u"schemaVersion"_s, 2}}));
     },
     noChange, stateError(u"The clinic test catalog needs review."_s), nullptr},
    {"no_catalogue_and_none_loaded", [](OrderTest &t) { t.remove(t.catalogPath()); },
     [](OrderCall &c) { c.catalog = ValueList {}; }, u"ok"_s,
     [](OrderTest &, const DiagnosticReferral &referral) {
         // A missing catalog document and an empty loaded list count as equal, so this is not a
         // price change. The standard tests then go on the referral with nothing to bill.
         EXPECT_EQ(referral.clinicBill()[u"totalPaise"], Value(0));
     }},
    {"bill_total_too_large",
     [](OrderTest &t) {
         // Eleven tests at 100,000,000 each make 1,100,000,000. The same list goes into the store
         // and the call, since a difference would be refused as a price change before the total
         // was reached. Eleven names also stay within the limit of 30.
         ValueList items;
         for (const QString &name : manyNames(11))
             items.push_back(catalogItem(name, 100'000'000));
         t.put(t.catalogPath(), fields({{u"schemaVersion"_s, 1}, {u"items"_s, items}}));
     },
     [](OrderCall &c) {
         ValueList items;
         for (const QString &name : manyNames(11))
             items.push_back(catalogItem(name, 100'000'000));
         c.catalog = items;
         c.testNames = manyNames(11);
     },
     stateError(u"The test bill total is too large."_s), nullptr},
    {"nobody_else_waiting",
     [](OrderTest &t) {
         // Tokens 6 and 7 are the waiting patients of the standard clinic. Without them the order
         // still succeeds, and the queue records current token 0 for nobody being served.
         t.remove(t.tokenPath(6));
         t.remove(t.tokenPath(7));
     },
     noChange, u"ok"_s,
     [](OrderTest &t, const DiagnosticReferral &referral) {
         EXPECT_TRUE(referral.nextPatient().isNull());
         EXPECT_EQ(t.read(t.queuePath())[u"currentToken"], Value(0));
     }},
    {"emergency_goes_first",
     [](OrderTest &t) {
         // Token 6 has the lower number and would normally be next, but the emergency mark puts 7
         // ahead of it.
         t.put(t.tokenPath(7), with(t.waitingToken(7), {{u"isEmergency"_s, true}}));
     },
     noChange, u"ok"_s,
     [](OrderTest &t, const DiagnosticReferral &referral) {
         EXPECT_EQ(referral.nextPatient()[u"tokenNumber"], Value(7));
         EXPECT_EQ(t.read(t.queuePath())[u"currentToken"], Value(7));
     }},
    {"paused_queue",
     [](OrderTest &t) {
         t.put(t.queuePath(), with(t.queue(), {{u"status"_s, "paused"}}));
     },
     noChange, stateError(kInactive), nullptr},
    {"queue_of_another_business",
     [](OrderTest &t) {
         t.put(t.queuePath(), with(t.queue(), {{u"businessId"_s, "b2"}}));
     },
     noChange, stateError(kInactive), nullptr},
    {"queue_counter_as_double",
     [](OrderTest &t) {
         // The value 4.0 is a whole number, so what is refused is its stored type: counters must
         // be integers.
         t.put(t.queuePath(), with(t.queue(), {{u"completedTokens"_s, 4.0}}));
     },
     noChange, stateError(u"The saved counter or test amount is invalid."_s), nullptr},
    {"queue_dated_tomorrow", noArrange, [](OrderCall &c) { c.queueId = u"b1_2026-03-13"_s; },
     stateError(kNoDay), nullptr},
    {"queue_of_an_impossible_day", noArrange, [](OrderCall &c) { c.queueId = u"b1_2026-02-30"_s; },
     stateError(kNoDay), nullptr},
    {"queue_of_another_business_id", noArrange,
     [](OrderCall &c) { c.queueId = u"b2_2026-03-12"_s; }, stateError(kNoDay), nullptr},
    {"earlier_day_still_active",
     [](OrderTest &t) {
         // The earlier day gets its own queue and its own token 5, but no waiting tokens.
         const QString earlier = u"b1_2026-03-11"_s;
         t.put(t.queuePath(earlier), t.queue(u"2026-03-11"_s));
         t.put(t.tokenPath(5, earlier), t.servedToken());
     },
     [](OrderCall &c) { c.queueId = u"b1_2026-03-11"_s; }, u"ok"_s,
     [](OrderTest &, const DiagnosticReferral &referral) {
         // The id takes the day of the queue, not today's. Nobody is called next, which shows that
         // tokens 6 and 7 of 12 March are not drawn into the queue of 11 March.
         EXPECT_EQ(referral.orderId(), u"b1_2026-03-11_5_1"_s);
         EXPECT_TRUE(referral.nextPatient().isNull());
     }},
    {"instructions_1000_after_trimming", noArrange,
     [](OrderCall &c) { c.instructions = u"  "_s + QString(1000, u'x') + u"\n"_s; }, u"ok"_s,
     [](OrderTest &, const DiagnosticReferral &referral) {
         // The text sent has 1003 characters: two spaces, 1000 letters and a line break. It is
         // accepted because the limit applies after trimming, and the trimmed text is what gets
         // stored.
         EXPECT_EQ(referral.instructions().size(), 1000);
     }},
    {"instructions_1001", noArrange, [](OrderCall &c) { c.instructions = QString(1001, u'x'); },
     argumentError(kReview), nullptr},
    {"30_tests", noArrange, [](OrderCall &c) { c.testNames = manyNames(30); }, u"ok"_s,
     [](OrderTest &, const DiagnosticReferral &referral) {
         EXPECT_EQ(referral.tests().size(), 30u);
     }},
    {"31_tests", noArrange, [](OrderCall &c) { c.testNames = manyNames(31); },
     argumentError(kTestCount), nullptr},
    {"no_tests", noArrange, [](OrderCall &c) { c.testNames = {}; }, argumentError(kTestCount),
     nullptr},
    {"same_test_twice", noArrange,
     [](OrderCall &c) {
         // The second name has a leading space and another case, so names are trimmed and compared
         // without regard to case before duplicates are looked for.
         c.testNames = {u"CBC"_s, u" cbc"_s};
     },
     argumentError(u"The same test is listed more than once."_s), nullptr},
    {"blank_test_name", noArrange, [](OrderCall &c) { c.testNames = {u"  "_s}; },
     argumentError(u"Each test name must contain 1 to 150 characters."_s), nullptr},
    {"token_other_than_expected_current", noArrange, [](OrderCall &c) { c.tokenNumber = 6; },
     argumentError(kReview), nullptr},
    {"negative_revision", noArrange, [](OrderCall &c) { c.expectedTransitionRevision = -1; },
     argumentError(kReview), nullptr},
    {"another_token_is_current", noArrange,
     [](OrderCall &c) {
         // Both numbers change together, so the call agrees with itself and passes the argument
         // check. It then fails against the stored queue, where token 5 is current. Changing the
         // token number alone, as in an earlier row, is an argument error.
         c.tokenNumber = 6;
         c.expectedCurrentToken = 6;
     },
     stateError(kQueueChanged), nullptr},
    {"revision_moved_on", noArrange, [](OrderCall &c) { c.expectedTransitionRevision = 2; },
     stateError(kQueueChanged), nullptr},
    {"token_no_longer_waiting",
     [](OrderTest &t) {
         // The queue still points at token 5, so this refusal depends on the token's own status
         // being checked as well.
         t.put(t.tokenPath(5), with(t.servedToken(), {{u"status"_s, "completed"}}));
     },
     noChange, stateError(kQueueChanged), nullptr},
    {"token_missing", [](OrderTest &t) { t.remove(t.tokenPath(5)); }, noChange,
     stateError(u"This patient token is unavailable."_s), nullptr},
    {"follow_up_fee_not_settled",
     [](OrderTest &t) {
         // A booking made by the customer has no chosen patient, and its fee is still open. The
         // message sends the user to settle the fee first.
         t.put(t.tokenPath(5),
               with(without(t.servedToken(), u"patientId"),
                    {{u"bookedByCustomer"_s, true},
                     {u"billing"_s, fields({{u"kind"_s, "consultation"}})},
                     {u"consultationFeeFinalized"_s, false}}));
     },
     noChange, stateError(u"पहले भुगतान / बकाया में मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"_s), nullptr},
    {"paid_booking_without_patient",
     [](OrderTest &t) {
         // Here the fee is final and paid, yet the order is still refused with another message:
         // payment does not replace choosing the patient.
         t.put(t.tokenPath(5),
               with(without(t.servedToken(), u"patientId"),
                    {{u"bookedByCustomer"_s, true},
                     {u"consultationFeeFinalized"_s, true},
                     {u"paymentStatus"_s, "paid"}}));
     },
     noChange,
     stateError(u"Confirm the selected patient before prescribing tests. Reopen the test form."_s),
     nullptr},
    {"referral_id_taken",
     [](OrderTest &t) {
         // The token knows of no referral, so the order would build the id ending in _5_1, which
         // is already taken. It must refuse and leave the stored document alone.
         t.put(t.orderPath(kFirstOrder), fields({{u"schemaVersion"_s, 1}}));
     },
     noChange, stateError(u"This referral identifier already exists. Reopen the queue."_s),
     nullptr},
    {"patient_name_missing",
     [](OrderTest &t) { t.put(t.tokenPath(5), without(t.servedToken(), u"customerName")); },
     noChange, stateError(u"The patient name is missing."_s), nullptr},
    {"patient_name_161",
     [](OrderTest &t) {
         // One character over the limit of 160. The name is refused, not cut short.
         t.put(t.tokenPath(5), with(t.servedToken(), {{u"customerName"_s, QString(161, u'a')}}));
     },
     noChange,
     stateError(u"Review the patient name before saving or printing tests (maximum 160 "
                u"characters)."_s),
     nullptr},
    {"registration_number_81",
     [](OrderTest &t) {
         t.put(UserSchema::path(u"b1"_s),
               with(t.ownerProfile(), {{u"doctorRegistrationNumber"_s, QString(81, u'9')}}));
     },
     noChange,
     stateError(u"Review the doctor registration number in the clinic profile (maximum 80 "
                u"characters)."_s),
     nullptr},
    {"profile_without_registration_or_business_name",
     [](OrderTest &t) {
         t.put(UserSchema::path(u"b1"_s),
               without(without(t.ownerProfile(), u"doctorRegistrationNumber"), u"businessName"));
     },
     noChange, u"ok"_s,
     [](OrderTest &, const DiagnosticReferral &referral) {
         // A missing registration number is stored as empty text, and a missing business name
         // falls back to the doctor's name. Neither gap stops the order.
         EXPECT_EQ(referral.clinic()[u"doctorRegistrationNumber"], Value(u""_s));
         EXPECT_EQ(referral.clinic()[u"name"], Value(u"Dr. Meera Rao"_s));
     }},
    {"staff_member", [](OrderTest &t) { t.signInStaff(); }, noChange,
     stateError(u"Only the doctor can prescribe or configure tests."_s), nullptr},
    {"clinic_blocked",
     [](OrderTest &t) {
         t.put(UserSchema::path(u"b1"_s),
               with(t.ownerProfile(), {{u"adminAccessBlocked"_s, true}}));
     },
     noChange, stateError(u"This clinic account is not active. Contact the administrator."_s),
     nullptr},
};

// Each row becomes a test of its own, so adding a row to the table is enough to have it run.
INSTANTIATE_TEST_SUITE_P(Cases, OrderTable, testing::ValuesIn(kOrderCases), test::CaseName {});

// Argument errors come from the arguments alone: nothing is read for them.
TEST_F(OrderTest, ArgumentErrorsComeBeforeAnyRead)
{
    const std::vector<std::pair<const char *, std::function<void(OrderCall &)>>> changes {
        {"padded_queue_id", [](OrderCall &c) { c.queueId = u" b1_2026-03-12"_s; }},
        {"queue_id_with_slash", [](OrderCall &c) { c.queueId = u"b1_2026-03-12/x"_s; }},
        {"no_tests", [](OrderCall &c) { c.testNames = {}; }},
        {"31_tests", [](OrderCall &c) { c.testNames = manyNames(31); }},
        {"instructions_1001", [](OrderCall &c) { c.instructions = QString(1001, u'x'); }},
        {"token_not_current", [](OrderCall &c) { c.expectedCurrentToken = 6; }},
        {"catalogue_not_a_list", [](OrderCall &c) { c.catalog = fields({}); }},
    };
    const ClinicDocuments before = documents();
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        // Clears the record for each case, so a read that is found belongs to the case named in
        // the trace.
        watched->forget();
        OrderCall c = call();
        change(c);
        // The streamed message is evaluated only when the check fails, so the second run of the
        // call does not happen in a passing test and cannot add to the reads counted below.
        EXPECT_TRUE(run(c).first.startsWith(u"argument: "_s)) << run(c).first.toStdString();
        EXPECT_TRUE(watched->readPaths.isEmpty());
        EXPECT_EQ(watched->queries, 0);
    }
    // The service is called directly here, because the business id goes in through QueueDay,
    // separately from the date. The other arguments are valid, which leaves the padded, slashed or
    // empty id as the sole cause.
    for (const QString &id : {u" b1"_s, u"b1/x"_s, u""_s}) {
        watched->forget();
        EXPECT_EQ(test::outcomeOf(service->createOrder(QueueDay(id, QDate(2026, 3, 12)), catalog(),
                                                       5, 3, {}, {u"CBC"_s}, 5)),
                  argumentError(u"The clinic or test identifier is invalid."_s));
        EXPECT_TRUE(watched->readPaths.isEmpty());
    }
    EXPECT_EQ(documents(), before);
}

// Another counter issues a token after the next patient was chosen: the attempt starts over
// and the new emergency patient is called next.
TEST_F(OrderTest, ATokenIssuedAfterTheChoiceIsChosenAgain)
{
    bool issued = false;
    watched->afterQuery = [this, &issued] {
        // std::exchange returns the old value, so the first query lets the hook run on and later
        // ones return at once. Without this the second attempt would be disturbed as well.
        if (std::exchange(issued, true))
            return;
        // The token and the raised count are stored together, as when a counter issues one. The
        // changed queue document is what shows the attempt that its choice of patient is out of
        // date.
        put(tokenPath(8), with(waitingToken(8), {{u"isEmergency"_s, true}}));
        put(queuePath(), with(queue(), {{u"totalIssued"_s, 8}}));
    };
    const auto [outcome, referral] = run(call());
    ASSERT_EQ(outcome, u"ok"_s);
    EXPECT_EQ(referral->nextPatient()[u"tokenNumber"], Value(8));
    // The count of 8 from the other counter must survive, and the revision goes up once despite
    // the two attempts, so the abandoned attempt wrote nothing to the queue.
    EXPECT_EQ(read(queuePath()),
              with(queue(),
                   {{u"totalIssued"_s, 8}, {u"currentToken"_s, 8}, {u"transitionRevision"_s, 4}}));
    EXPECT_EQ(read(tokenPath(5))[u"status"], Value(u"skipped"_s));
}

// Unlike the previous test, the hook acts after each query, so no attempt finds the queue as it
// left it. The order must give up with a message to wait instead of trying forever.
TEST_F(OrderTest, TokensArrivingThroughFourAttemptsStopTheOrder)
{
    qint64 issued = 7;
    watched->afterQuery = [this, &issued] {
        // The count starts at 7, so the first query brings token 8, the next token 9, and so on.
        ++issued;
        put(tokenPath(issued), waitingToken(issued));
        put(queuePath(), with(queue(), {{u"totalIssued"_s, issued}}));
    };
    const ClinicDocuments before = documents();
    EXPECT_EQ(run(call()).first, stateError(kQueueChanging));
    // Removes the hook before the documents are read, so nothing can issue another token while
    // they are compared.
    watched->afterQuery = nullptr;
    ClinicDocuments after = documents();
    EXPECT_EQ(after.queue, with(queue(), {{u"totalIssued"_s, issued}}));
    // The queue was changed by the hook and has just been checked by itself. Putting the old one
    // back lets a single comparison cover the remaining documents.
    after.queue = before.queue;
    EXPECT_EQ(after, before);
}

// A new token only makes the order choose again, but here the current token and revision
// themselves move. The doctor's call is then about a patient no longer being served, so it is
// refused without another attempt.
TEST_F(OrderTest, ACallFromAnotherDeviceIsFinal)
{
    bool moved = false;
    watched->afterQuery = [this, &moved] {
        if (std::exchange(moved, true))
            return;
        put(queuePath(), with(queue(), {{u"currentToken"_s, 6}, {u"transitionRevision"_s, 4}}));
        put(tokenPath(5), with(servedToken(), {{u"status"_s, "skipped"}}));
    };
    EXPECT_EQ(run(call()).first, stateError(kQueueChanged));
    // Only the other device's move is stored.
    EXPECT_EQ(read(queuePath()),
              with(queue(), {{u"currentToken"_s, 6}, {u"transitionRevision"_s, 4}}));
    EXPECT_EQ(read(tokenPath(5)), with(servedToken(), {{u"status"_s, "skipped"}}));
    // A null value means no referral was stored under the id this order would have used.
    EXPECT_EQ(read(orderPath(kFirstOrder)), Value());
}

// The queue document is untouched here, so the change shows only in the chosen token. The order
// must notice that token 6 is no longer waiting and move on to 7, or it would call a cancelled
// patient.
TEST_F(OrderTest, TheChosenPatientCalledAwayIsChosenAgain)
{
    bool called = false;
    watched->afterQuery = [this, &called] {
        if (std::exchange(called, true))
            return;
        // Token 6 went elsewhere without a queue move (a cancellation at the counter).
        put(tokenPath(6), with(waitingToken(6), {{u"status"_s, "cancelled"}}));
    };
    const auto [outcome, referral] = run(call());
    ASSERT_EQ(outcome, u"ok"_s);
    EXPECT_EQ(referral->nextPatient()[u"tokenNumber"], Value(7));
    EXPECT_EQ(read(queuePath())[u"currentToken"], Value(7));
}

// The user is signed out after the patients are queried but before anything is stored, so checking
// the session at the start of the call is not enough to pass.
TEST_F(OrderTest, ASignOutWhileChoosingEndsTheOrder)
{
    watched->afterQuery = [this] { auth.setUser(std::nullopt); };
    const ClinicDocuments before = documents();
    EXPECT_EQ(run(call()).first, stateError(u"Your session changed. Reopen the clinic."_s));
    EXPECT_EQ(documents(), before);
}

} // namespace
} // namespace parvelo::diagnostic_order_test
