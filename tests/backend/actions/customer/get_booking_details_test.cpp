// "getBookingDetails" over loopback on the manual clock: each visit the clinic may be at is
// answered so that the customer's own reader takes it into the lines the patient reads; a
// token the caller does not hold, or a mobile not proven, gets nothing.

#include "backend/actions/back_end_actions.h"
#include "models/customer/customer_booking_details.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/token_schema.h"

#include "support/case_name.h"
#include "support/diagnostic_documents.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/fixtures/payment_ledger_seeds.h"
#include "support/fixtures/store_host_fixture.h"
#include "support/thrown_message.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace parvelo::get_booking_details_test {
namespace {

using namespace Qt::StringLiterals;
using test::Seed;
using test::with;

// Both customer ids get a user document in world(), so a token held by the second account belongs
// to a real customer and not to a missing one.
const QString kCustomer = u"Customer000000000000000001"_s;
const QString kOtherCustomer = u"Customer000000000000000002"_s;
const QString kOwner = u"Owner0000000000000000000001"_s;
// The fixture's clock reads 29 May 2026, 01:56 India time.
const QString kToday = u"2026-05-29"_s;
// The date is spelled out here as well as in kToday, so the two must change together, as must the
// QDate in kReceipt.
const QString kQueueId = kOwner + u"_2026-05-29"_s;
const QString kPhone = u"9812345678"_s;
// The ten digits of kPhone in international form. The token keeps its proof in this form while the
// patient's own number is the bare ten digits, so a proof is compared across the two forms.
const QString kPhoneE164 = u"+919812345678"_s;
// Queue id, then token number, then 1, giving "…_2026-05-29_7_1". The token number inside the id
// is what OrderOfAnotherToken changes to 8.
const QString kOrderId = kQueueId + u"_7_1"_s;
constexpr qint64 kNumber = 7;

// Expected word for word with the code "not-found". One text serves a token held by someone else,
// held by nobody or not stored, so the answer does not tell these apart.
const QString kNotHeld = u"यह बुकिंग इस खाते में नहीं मिली।"_s;
const QString kProveMobile = u"बुकिंग वाले मोबाइल के OTP से पुष्टि करें।"_s;
const QString kBadIds = u"टोकन की पहचान सही नहीं है।"_s;
// Shown wherever the payment cannot be worked out: a paid mark with no account behind it, a bill
// that is not a map, or a visitor's bill.
const QString kContactClinic = u"भुगतान की पुष्टि के लिए क्लिनिक से संपर्क करें।"_s;
// The token's 15000 paise written as rupees. It appears together with kFinalFeeLater as long as
// consultationFeeFinalized is false.
const QString kInitialFee = u"प्रारंभिक शुल्क: ₹ 150.00"_s;
const QString kFinalFeeLater
    = u"क्लिनिक पर मरीज की पहचान और मुफ्त फॉलो-अप की जाँच के बाद अंतिम शुल्क तय होगा।"_s;
// Stands alone as the only payment line while a refund is in review, in place of the billed and
// received amounts.
const QString kRefundReview = u"ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। दोबारा भुगतान करने से "
                              u"पहले सहायता से संपर्क करें।"_s;

// Names the same customer, clinic, day and token number as the seeded documents, and read() hands
// it to the reader with each answer. The business name shown still comes from the answer:
// LongTextsCutOutsideASurrogatePair expects the long seeded name, not the one given here.
const CustomerBookingReceipt kReceipt(kCustomer, kOwner, u"Sehat Clinic"_s, QDate(2026, 5, 29),
                                      kNumber);

// Used both to seed the token and to read it back, so the before and after comparisons look at the
// very document the action was asked about.
QString tokenPath()
{
    return TokenSchema::path(kQueueId, kNumber);
}

// The token id is passed as the text "7", the same form the request payload uses, while token
// documents are built from the number kNumber.
PaymentTarget consultationTarget()
{
    return PaymentTarget::consultation(kOwner, kQueueId, u"7"_s);
}

// Amounts are in paise. The overall sums are derived here so that they agree with their parts:
// totals(1, 15000, 0) gives 15000 received and 0 refunded. There is no parameter for a cash
// refund, so the refunded sum is the online one alone.
PaymentTotals totals(qint64 revision, qint64 cash, qint64 online, qint64 onlineRefunded = 0)
{
    PaymentTotals t;
    t.revision = revision;
    t.cashReceivedPaise = cash;
    t.onlineReceivedPaise = online;
    t.onlineRefundedPaise = onlineRefunded;
    t.receivedPaise = cash + online;
    t.refundedPaise = onlineRefunded;
    return t;
}

/// The customer's walk-in token 7 of ₹150, held by the customer, whose mobile was proven when
/// it was claimed.
Value heldToken(std::initializer_list<ValueMap::Entry> changes = {})
{
    // Builds on the plain walk-in token by adding the holder, the proven mobile and an address,
    // the fields the details and the proof checks depend on.
    const Value token = with(test::walkInToken(kOwner, kToday, kNumber, 15000),
                             {{u"queueId"_s, kQueueId},
                              {u"customerUid"_s, kCustomer},
                              {u"customerVerifiedPhone"_s, kPhoneE164},
                              {u"address"_s, u"Ward 5, Bassi"_s}});
    // The case's changes go on last so that they win over the defaults above; a case takes the
    // holder or the proof away by passing nullptr for that field.
    return with(token, changes);
}

/// The clinic, its customer, today's queue and `token` at token 7's place.
std::vector<Seed> world(const Value &token, ValueMap owner = {})
{
    // The degree and registration number are added to the stock profile because CashPaid expects
    // to read them back.
    ValueMap profile
        = with(test::clinicOwnerProfile(),
               {{u"doctorDegree"_s, u"MBBS"_s}, {u"doctorRegistrationNumber"_s, u"RJ-1"_s}});
    // Entries of the case come after the defaults, so OfficeVisitor can turn the clinic's category
    // into Office and another case can lengthen the business name.
    for (const auto &[key, value] : owner)
        profile.insert(key, value);
    // The token is stored at token 7's place whatever fields it carries. Refusal cases that ask
    // for another token or day therefore find nothing there.
    return {{u"users/"_s + kCustomer, {{u"role"_s, u"customer"_s}}},
            {u"users/"_s + kOtherCustomer, {{u"role"_s, u"customer"_s}}},
            {u"users/"_s + kOwner, profile},
            {u"daily_queues/"_s + kQueueId, test::openQueue(kOwner, kToday, kNumber)},
            {tokenPath(), token.map()}};
}

// Takes the first list by value and appends to that copy, so the caller's list stays as it was.
// The order is kept: the world's documents first, then the extra ones.
std::vector<Seed> plus(std::vector<Seed> seeds, const std::vector<Seed> &more)
{
    seeds.insert(seeds.end(), more.begin(), more.end());
    return seeds;
}

/// The consultation account holding `t`, with the entries it was built from.
std::vector<Seed> consultationLedger(const PaymentTotals &t,
                                     const std::vector<std::pair<const char *, qint64>> &payments)
{
    // The account and its entries are built from the same target, which ties both to this token's
    // consultation.
    const PaymentTarget target = consultationTarget();
    // Nothing here checks that the payments add up to the totals, so each caller keeps them equal,
    // as with totals(1, 15000, 0) beside one cash entry of 15000.
    std::vector<Seed> seeds {{PaymentPaths::account(target), test::ledgerAccount(target, t).map()}};
    // Raised before use, so the entries are named entry-1, entry-2 and so on, and two payments in
    // one call never share a path.
    int n = 0;
    for (const auto &[method, paise] : payments)
        seeds.push_back({PaymentPaths::entry(kOwner, u"entry-"_s + QString::number(++n)),
                         test::ledgerEntry(target, "payment", method, paise).map()});
    return seeds;
}

// One fixed instant shared by the order's return, the saved prescription and the checks on both,
// so the expected times cannot drift from the seeded ones.
Timestamp returnedAt()
{
    return Timestamp::fromMSecs(1'779'990'000'000);
}

/// Token 7's first test order, returned, and the clinic's bill of it.
std::vector<Seed> returnedOrderWithBill()
{
    // Starts from the stock referral and rewrites the fields that tie it to this clinic, day and
    // token; its tests and instructions stay as the stock document has them.
    Value referral = test::diagnosticReferralDocument();
    // The order id, queue id, date and token number have to describe the same token, so they all
    // come from the shared constants.
    const std::pair<const char *, Value> changes[]
        = {{"businessId", kOwner},      {"orderId", kOrderId},
           {"queueId", kQueueId},       {"date", kToday},
           {"tokenNumber", kNumber},    {"status", u"returned"_s},
           {"returnedAt", returnedAt()}};
    // Each change is applied to the result of the one before it, so all seven are in place when
    // the loop ends.
    for (const auto &[key, value] : changes)
        referral = test::withDiagnosticField(referral, {QString::fromUtf8(key)}, value);
    // The bill is made from the changed referral, not from the stock one, so it has to be built
    // after the loop. Both documents are stored under kOrderId, even for a token that names
    // another order.
    return {
        {DiagnosticPaths::order(kOwner, kOrderId), referral.map()},
        {DiagnosticPaths::bill(kOwner, kOrderId), test::diagnosticBillDocument(referral).map()}};
}

// A bill of kind "visitor" with every amount at zero and no tests. It is well formed, unlike the
// plain text in BillUnreadable, yet both cases end in the same two payment lines.
Value visitorBill()
{
    return test::fields({{u"version"_s, 1},
                         {u"currency"_s, u"INR"_s},
                         {u"kind"_s, u"visitor"_s},
                         {u"baseConsultationPaise"_s, 0},
                         {u"consultationPaise"_s, 0},
                         {u"diagnosticPaise"_s, 0},
                         {u"totalPaise"_s, 0},
                         {u"isFollowUp"_s, false},
                         {u"followUpDays"_s, 0},
                         {u"tests"_s, ValueList {}}});
}

// The reader's details hold QDateTime, so seeded timestamps are converted before they are
// compared.
QDateTime at(Timestamp t)
{
    return t.toDateTime();
}

// Gives the suites below a host with the real actions, a signed-in customer and the customer's own
// reader. A test seeds the store, then calls ask(), and passes the reply to read() when it expects
// an answer.
class GetBookingDetailsTest : public test::StoreHostFixture
{
protected:
    // Runs before each test body, so the host is already up when a test seeds its documents.
    void SetUp() override { startHost(backEndActions()); }

    // Without arguments the token carries no verified phone, so an answer then rests on the proof
    // stored with the booking.
    QByteArray bearer(std::optional<QString> phone = std::nullopt,
                      std::chrono::seconds signedInAgo = std::chrono::seconds(0)) const
    {
        IdTokenClaims c = claims(kCustomer, std::move(phone));
        // Moves only the sign-in time back; the token itself is issued afresh. This lets a case
        // ask with a valid token whose OTP is old, such as 301 seconds.
        c.authTime -= signedInAgo.count();
        return codec.issue(c);
    }

    // The payload can be replaced whole, which lets a refusal case leave a field out or give it
    // the wrong type.
    Reply ask(const QByteArray &bearerToken, const ValueMap &payload = defaultPayload())
    {
        return call(u"getBookingDetails"_s, payload, bearerToken);
    }

    // Static so that it can serve as the default argument of ask(). The token id is text: the
    // number 7 is refused, as TokenIdAsNumber shows.
    static ValueMap defaultPayload() { return {{u"queueId"_s, kQueueId}, {u"tokenId"_s, u"7"_s}}; }

    /// The answer as the customer's screen reads it; fails the test when it is refused.
    std::optional<CustomerBookingDetails> read(const Reply &reply)
    {
        // The check is an EXPECT followed by a return because GoogleTest's ASSERT macros can be
        // used only in functions returning void. The body is printed to show why the call was
        // refused.
        EXPECT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        if (reply.status != 200)
            return std::nullopt;
        std::optional<CustomerBookingDetails> details;
        // A FormatError from the reader becomes a test failure with its message. The details then
        // stay empty, so a caller has to test the result before using it.
        EXPECT_EQ(test::thrownMessage<FormatError>([&] {
                      details = CustomerBookingDetails::fromResponse(kReceipt, reply.data());
                  }),
                  test::kNothingThrown);
        return details;
    }
};

// One state of the booking, the payment lines the patient should read for it and, where more
// matters, a check of the other details.
struct VisitCase
{
    const char *name;
    // A function and not a ready list, so the documents are built only when the case's test runs.
    std::function<std::vector<Seed>()> seeds;
    // Compared as a whole, so a missing line, an extra one or a changed order fails the case.
    QStringList paymentLines;
    // May be left empty, as in BillUnreadable. The test looks before calling it, since calling an
    // empty std::function throws.
    std::function<void(const CustomerBookingDetails &)> expect = {};
};

// GoogleTest finds this through the namespace of VisitCase and prints the case's name in failures;
// it has to stay in that namespace.
void PrintTo(const VisitCase &c, std::ostream *os)
{
    *os << c.name;
}

class GetBookingDetailsVisitTest : public GetBookingDetailsTest,
                                   public testing::WithParamInterface<VisitCase>
{ };

// Asks with no verified phone, so each case is answered on the strength of the proof already
// stored in the token.
TEST_P(GetBookingDetailsVisitTest, AnswersWhatTheCustomersReaderShows)
{
    const VisitCase &c = GetParam();
    seed(c.seeds());
    // Taken after seeding and before the call, so the last comparison shows only what the call
    // itself changed.
    const Value before = document(tokenPath());
    const std::optional<CustomerBookingDetails> details = read(ask(bearer()));
    // Stops the test when read() gave nothing; the lines below dereference the details.
    ASSERT_TRUE(details);
    EXPECT_EQ(details->payment.lines(), c.paymentLines);
    if (c.expect)
        c.expect(*details);
    // Reading the details changes nothing, not even the proof.
    EXPECT_EQ(document(tokenPath()), before);
}

// 15000 paise billed and 15000 taken in cash leave a balance of 0 and the status PAID. Shared by
// the two cases that are paid in cash and not cancelled.
const QStringList kCashPaidLines {u"BILLED: Rs. 150.00"_s,     u"CASH RECEIVED: Rs. 150.00"_s,
                                  u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 150.00"_s,
                                  u"BALANCE DUE: Rs. 0.00"_s,  u"STATUS: PAID"_s};

INSTANTIATE_TEST_SUITE_P(
    Visits, GetBookingDetailsVisitTest,
    testing::Values(
        VisitCase {"Pending",
                   [] {
                       // With the fee not yet fixed the patient gets the initial fee and the note
                       // about the final one, and no billed or balance line.
                       return world(heldToken({{u"status"_s, u"pending_approval"_s},
                                               {u"bookedByCustomer"_s, true},
                                               {u"consultationFeeFinalized"_s, false}}));
                   },
                   {kInitialFee, kFinalFeeLater},
                   [](const CustomerBookingDetails &d) {
                       EXPECT_EQ(d.status, u"pending_approval"_s);
                       EXPECT_TRUE(d.payment.needsFeeFinalization);
                       EXPECT_EQ(d.prescriptionState, u"not_saved"_s);
                       EXPECT_EQ(d.testsState, u"none"_s);
                   }},
        VisitCase {"CashPaid",
                   [] {
                       // The paid mark and the ledger account are seeded together because the mark
                       // alone is not enough: PaidMarkWithoutAReceipt has only the mark and is
                       // sent to the clinic.
                       return plus(world(heldToken({{u"paymentStatus"_s, u"paid"_s}})),
                                   consultationLedger(totals(1, 15000, 0), {{"cash", 15000}}));
                   },
                   kCashPaidLines,
                   [](const CustomerBookingDetails &d) {
                       EXPECT_EQ(d.businessName, u"Sehat Clinic"_s);
                       EXPECT_EQ(d.ownerName, u"Dr. Asha Verma"_s);
                       EXPECT_EQ(d.degree, u"MBBS"_s);
                       EXPECT_EQ(d.registrationNumber, u"RJ-1"_s);
                       EXPECT_EQ(d.category, u"Clinic"_s);
                       EXPECT_EQ(d.patientName, u"Ravi Kumar"_s);
                       EXPECT_EQ(d.patientPhone, kPhone);
                       EXPECT_EQ(d.age, u"34"_s);
                       EXPECT_EQ(d.gender, u"Male"_s);
                       EXPECT_EQ(d.address, u"Ward 5, Bassi"_s);
                       EXPECT_EQ(d.status, u"waiting"_s);
                   }},
        VisitCase {"CancelledAfterPayment",
                   [] {
                       // The same money as in CashPaid. Cancelling keeps the received amounts
                       // visible but puts the closed line in place of the balance and the status.
                       return plus(world(heldToken({{u"status"_s, u"cancelled"_s},
                                                    {u"paymentStatus"_s, u"paid"_s}})),
                                   consultationLedger(totals(1, 15000, 0), {{"cash", 15000}}));
                   },
                   {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 150.00"_s,
                    u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 150.00"_s,
                    u"PAYMENT COLLECTION CLOSED"_s}},
        VisitCase {"OnlinePaidBeforeTheFeeIsFixed",
                   [] {
                       // The ledger holds the full 15000 paise paid online, yet the lines are
                       // those of Pending: an unfixed fee takes precedence over a payment already
                       // made.
                       return plus(world(heldToken({{u"bookedByCustomer"_s, true},
                                                    {u"consultationFeeFinalized"_s, false},
                                                    {u"onlinePaymentIntentId"_s, u"intent0001"_s},
                                                    {u"paymentStatus"_s, u"paid"_s}})),
                                   consultationLedger(totals(1, 0, 15000), {{"razorpay", 15000}}));
                   },
                   {kInitialFee, kFinalFeeLater}},
        VisitCase {"RefundUnderReview",
                   [] {
                       // The account shows 15000 received online and nothing refunded, so it is
                       // the token's refund_review status that replaces the usual lines.
                       return plus(
                           world(heldToken({{u"onlinePaymentIntentId"_s, u"intent0001"_s},
                                            {u"onlinePaymentStatus"_s, u"refund_review"_s}})),
                           consultationLedger(totals(1, 0, 15000), {{"razorpay", 15000}}));
                   },
                   {kRefundReview},
                   [](const CustomerBookingDetails &d) {
                       // The amount is still reported, but there is no summary and nothing can be
                       // collected, which keeps the patient from paying twice during the review.
                       EXPECT_EQ(d.payment.amountPaise, 15000);
                       EXPECT_FALSE(d.payment.canCollect);
                       EXPECT_FALSE(d.payment.summary);
                   }},
        VisitCase {"PaidMarkWithoutAReceipt",
                   [] {
                       // No account is seeded, so the paid mark has nothing to support it. The
                       // bill is still shown, but no received amount is claimed.
                       return world(heldToken({{u"paymentStatus"_s, u"paid"_s}}));
                   },
                   {u"BILLED: Rs. 150.00"_s, kContactClinic}},
        VisitCase {"BillUnreadable",
                   [] {
                       // The bill is text where a map is expected. No BILLED line can be given,
                       // and collection is closed instead of the call failing.
                       return world(heldToken({{u"billing"_s, u"150"_s}}));
                   },
                   {kContactClinic, u"PAYMENT COLLECTION CLOSED"_s}},
        VisitCase {"OfficeVisitor",
                   [] {
                       // The category is set on both the token and the owner's profile, so that
                       // the two agree that this is an office.
                       return world(heldToken({{u"billing"_s, visitorBill()},
                                               {u"category"_s, u"Office"_s},
                                               {u"tests"_s, ValueList {}}}),
                                    {{u"category"_s, u"Office"_s}});
                   },
                   {kContactClinic, u"PAYMENT COLLECTION CLOSED"_s},
                   [](const CustomerBookingDetails &d) {
                       // An office visit has neither prescription nor tests, and this differs from
                       // a clinic visit without them, which reads "not_saved" and "none".
                       EXPECT_EQ(d.prescriptionState, u"not_applicable"_s);
                       EXPECT_EQ(d.testsState, u"not_applicable"_s);
                   }},
        VisitCase {
            "SavedPrescription",
            [] {
                // A saved prescription is given its revision, its time and a list of plain texts;
                // the medicines come back in the order they were stored.
                return plus(world(heldToken({{u"paymentStatus"_s, u"paid"_s},
                                             {u"encounterRevision"_s, 2},
                                             {u"encounterSavedAt"_s, returnedAt()},
                                             {u"prescribedMedicines"_s,
                                              ValueList {Value(u"Paracetamol 500 - 1-0-1"_s),
                                                         Value(u"ORS"_s)}}})),
                            consultationLedger(totals(1, 15000, 0), {{"cash", 15000}}));
            },
            kCashPaidLines,
            [](const CustomerBookingDetails &d) {
                EXPECT_EQ(d.prescriptionState, u"saved"_s);
                EXPECT_EQ(d.medicines, (QStringList {u"Paracetamol 500 - 1-0-1"_s, u"ORS"_s}));
                EXPECT_EQ(d.prescriptionSavedAt, at(returnedAt()));
            }},
        VisitCase {"PrescriptionNotTexts",
                   [] {
                       // The list holds a number instead of a text. The state becomes
                       // "unavailable", not "not_saved", so the patient isn't told that nothing
                       // was prescribed, and the payment lines are unaffected.
                       return world(heldToken({{u"encounterRevision"_s, 1},
                                               {u"prescribedMedicines"_s, ValueList {Value(5)}}}));
                   },
                   {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s,
                    u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 0.00"_s,
                    u"BALANCE DUE: Rs. 150.00"_s, u"STATUS: UNPAID"_s},
                   [](const CustomerBookingDetails &d) {
                       EXPECT_EQ(d.prescriptionState, u"unavailable"_s);
                       EXPECT_TRUE(d.medicines.isEmpty());
                   }},
        VisitCase {
            "PricedTests",
            [] {
                // Prices are stored in rupees and read in paise: 250 becomes 25000 and 99.5
                // becomes 9950. The text "abc" gives no price, but the test itself stays in the
                // list. The consultation bill remains Rs. 150.00.
                return world(heldToken(
                    {{u"tests"_s,
                      ValueList {
                          test::fields({{u"testName"_s, u"CBC"_s}, {u"price"_s, 250}}),
                          test::fields({{u"testName"_s, u"ECG"_s}, {u"price"_s, 99.5}}),
                          test::fields({{u"testName"_s, u"X-Ray"_s}, {u"price"_s, u"abc"_s}})}}}));
            },
            {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s, u"UPI RECEIVED: Rs. 0.00"_s,
             u"NET RECEIVED: Rs. 0.00"_s, u"BALANCE DUE: Rs. 150.00"_s, u"STATUS: UNPAID"_s},
            [](const CustomerBookingDetails &d) {
                EXPECT_EQ(d.testsState, u"available"_s);
                EXPECT_EQ(d.bookingTests,
                          (QList<CustomerTestLine> {{u"CBC"_s, 25000, true},
                                                    {u"ECG"_s, 9950, true},
                                                    {u"X-Ray"_s, std::nullopt, true}}));
            }},
        VisitCase {
            "ReturnedOrderWithItsBill",
            [] {
                // The token names the order and carries the same returned status as the order
                // document seeded beside it.
                return plus(world(heldToken({{u"diagnosticOrderId"_s, kOrderId},
                                             {u"diagnosticRevision"_s, 1},
                                             {u"diagnosticStatus"_s, u"returned"_s}})),
                            returnedOrderWithBill());
            },
            {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s, u"UPI RECEIVED: Rs. 0.00"_s,
             u"NET RECEIVED: Rs. 0.00"_s, u"BALANCE DUE: Rs. 150.00"_s, u"STATUS: UNPAID"_s},
            [](const CustomerBookingDetails &d) {
                EXPECT_EQ(d.diagnosticStatus, u"returned"_s);
                EXPECT_EQ(d.testsState, u"available"_s);
                // This ASSERT leaves only the lambda; the test body goes on to its final
                // comparison of the token.
                ASSERT_TRUE(d.latestOrder);
                const CustomerDiagnosticDetails &order = *d.latestOrder;
                EXPECT_EQ(order.status, u"returned"_s);
                EXPECT_EQ(order.instructions, u"Fasting 10 hours."_s);
                EXPECT_EQ(order.createdAt, at(test::diagnosticCreatedAt()));
                EXPECT_EQ(order.returnedAt, at(returnedAt()));
                // The Lipid Profile is marked false and has no price, so only the other two count
                // towards the bill: 15000 + 45000 = 60000 paise, the Rs. 600.00 below.
                EXPECT_EQ(order.tests,
                          (QList<CustomerTestLine> {{u"CBC"_s, 15000, true},
                                                    {u"Lipid Profile"_s, std::nullopt, false},
                                                    {u"Thyroid Profile"_s, 45000, true}}));
                EXPECT_TRUE(order.billSaved);
                ASSERT_TRUE(order.payment);
                // The order's bill has payment lines of its own, apart from the consultation's Rs.
                // 150.00. No payment is seeded for it, so the whole amount is due.
                EXPECT_EQ(order.payment->lines(),
                          (QStringList {u"BILLED: Rs. 600.00"_s, u"CASH RECEIVED: Rs. 0.00"_s,
                                        u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 0.00"_s,
                                        u"BALANCE DUE: Rs. 600.00"_s, u"STATUS: UNPAID"_s}));
            }},
        VisitCase {
            "OrderOfAnotherToken",
            [] {
                // The id is that of token 8's order, while the order stored is token 7's. The
                // patient sees no order at all, neither the one named nor the one stored.
                return plus(
                    world(heldToken({{u"diagnosticOrderId"_s, QString(kQueueId + u"_8_1"_s)}})),
                    returnedOrderWithBill());
            },
            {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s, u"UPI RECEIVED: Rs. 0.00"_s,
             u"NET RECEIVED: Rs. 0.00"_s, u"BALANCE DUE: Rs. 150.00"_s, u"STATUS: UNPAID"_s},
            [](const CustomerBookingDetails &d) {
                EXPECT_EQ(d.testsState, u"none"_s);
                EXPECT_FALSE(d.latestOrder);
            }},
        VisitCase {"OrderMissing",
                   [] {
                       // The id is right for this token but no document is stored under it. The
                       // answer is "unavailable", where an order id of another token gives "none".
                       return world(heldToken({{u"diagnosticOrderId"_s, kOrderId}}));
                   },
                   {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s,
                    u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 0.00"_s,
                    u"BALANCE DUE: Rs. 150.00"_s, u"STATUS: UNPAID"_s},
                   [](const CustomerBookingDetails &d) {
                       EXPECT_EQ(d.testsState, u"unavailable"_s);
                       EXPECT_FALSE(d.latestOrder);
                   }},
        VisitCase {
            "LongTextsCutOutsideASurrogatePair",
            [] {
                // The address is 11999 letters, an emoji of two UTF-16 units and a "b", 12002
                // units in all. A cut at 12000 would leave half of the emoji, so it falls at
                // 11999. The business name has no such pair and is cut from 12001 to exactly
                // 12000. The age is stored as a number here and still reads as text.
                return world(heldToken({{u"address"_s, QString(QString(11999, u'a') + u"😀b"_s)},
                                        {u"age"_s, 34}}),
                             {{u"businessName"_s, QString(12001, u'n')}});
            },
            {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s, u"UPI RECEIVED: Rs. 0.00"_s,
             u"NET RECEIVED: Rs. 0.00"_s, u"BALANCE DUE: Rs. 150.00"_s, u"STATUS: UNPAID"_s},
            [](const CustomerBookingDetails &d) {
                EXPECT_EQ(d.address, QString(11999, u'a'));
                EXPECT_EQ(d.businessName, QString(12000, u'n'));
                EXPECT_EQ(d.age, u"34"_s);
            }}),
    test::CaseName());

// One request that must be refused. The token is what the store holds at token 7's place; the
// payload is what the caller asks for, and the two may differ on purpose.
struct RefusalCase
{
    const char *name;
    Value token;
    ValueMap payload;
    /// The ID token's verified phone and how long ago it signed in.
    std::optional<QString> phone;
    // Counts back from the fixture's clock. It matters only together with a phone, since a sign-in
    // without one proves no mobile.
    std::chrono::seconds signedInAgo;
    QString code;
    QString message;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class GetBookingDetailsRefusalTest : public GetBookingDetailsTest,
                                     public testing::WithParamInterface<RefusalCase>
{ };

// Checks the code and the text exactly, and that no data comes with the refusal, so nothing of the
// booking leaks out beside the error.
TEST_P(GetBookingDetailsRefusalTest, RefusesWithItsCodeAndText)
{
    const RefusalCase &c = GetParam();
    seed(world(c.token));
    const Reply reply = ask(bearer(c.phone, c.signedInAgo), c.payload);
    EXPECT_EQ(reply.errorCode(), Value(c.code)) << reply.body.debugString().toStdString();
    EXPECT_EQ(reply.errorMessage(), Value(c.message));
    EXPECT_TRUE(reply.data().isNull());
}

using std::chrono::seconds;

// The same payload as defaultPayload(), repeated because that one is a protected member and cannot
// be reached from the case lists.
const ValueMap kAsk {{u"queueId"_s, kQueueId}, {u"tokenId"_s, u"7"_s}};

// Each caller here has just signed in with the booking's mobile, so the refusal can come only from
// the holder or the ids. Ids of the wrong shape, such as "07", the number 7 or a queue id with a
// slash, are invalid arguments; well-formed ids that lead to no token of the caller's are not
// found.
INSTANTIATE_TEST_SUITE_P(
    Holder, GetBookingDetailsRefusalTest,
    testing::Values(
        RefusalCase {"HeldByAnotherAccount", heldToken({{u"customerUid"_s, kOtherCustomer}}), kAsk,
                     kPhoneE164, seconds(0), u"not-found"_s, kNotHeld},
        RefusalCase {"HeldByNobody", heldToken({{u"customerUid"_s, nullptr}}), kAsk, kPhoneE164,
                     seconds(0), u"not-found"_s, kNotHeld},
        RefusalCase {"NoSuchToken",
                     heldToken(),
                     {{u"queueId"_s, kQueueId}, {u"tokenId"_s, u"8"_s}},
                     kPhoneE164,
                     seconds(0),
                     u"not-found"_s,
                     kNotHeld},
        RefusalCase {"AnotherDay",
                     heldToken(),
                     {{u"queueId"_s, QString(kOwner + u"_2026-05-30"_s)}, {u"tokenId"_s, u"7"_s}},
                     kPhoneE164,
                     seconds(0),
                     u"not-found"_s,
                     kNotHeld},
        RefusalCase {"TokenIdPadded",
                     heldToken(),
                     {{u"queueId"_s, kQueueId}, {u"tokenId"_s, u"07"_s}},
                     kPhoneE164,
                     seconds(0),
                     u"invalid-argument"_s,
                     kBadIds},
        RefusalCase {"TokenIdAsNumber",
                     heldToken(),
                     {{u"queueId"_s, kQueueId}, {u"tokenId"_s, 7}},
                     kPhoneE164,
                     seconds(0),
                     u"invalid-argument"_s,
                     kBadIds},
        RefusalCase {"QueueIdWithSlash",
                     heldToken(),
                     {{u"queueId"_s, QString(kOwner + u"/x_2026-05-29"_s)}, {u"tokenId"_s, u"7"_s}},
                     kPhoneE164,
                     seconds(0),
                     u"invalid-argument"_s,
                     kBadIds},
        RefusalCase {"NoQueueId",
                     heldToken(),
                     {{u"tokenId"_s, u"7"_s}},
                     kPhoneE164,
                     seconds(0),
                     u"invalid-argument"_s,
                     kBadIds}),
    test::CaseName());

// The caller holds the token in each case and only the proof is lacking. A stored proof counts
// while it matches the booking's present mobile: once staff change that to 9800000001, the old
// proof no longer does, nor does a fresh sign-in with the old number. A sign-in 301 seconds old is
// too late.
INSTANTIATE_TEST_SUITE_P(
    Proof, GetBookingDetailsRefusalTest,
    testing::Values(
        RefusalCase {"NeverProven", heldToken({{u"customerVerifiedPhone"_s, nullptr}}), kAsk,
                     std::nullopt, seconds(0), u"phone-verification-required"_s, kProveMobile},
        RefusalCase {"SignInTooOld", heldToken({{u"customerVerifiedPhone"_s, nullptr}}), kAsk,
                     kPhoneE164, seconds(301), u"phone-verification-required"_s, kProveMobile},
        RefusalCase {"AnotherMobileSignedIn", heldToken({{u"customerVerifiedPhone"_s, nullptr}}),
                     kAsk, u"+919800000000"_s, seconds(0), u"phone-verification-required"_s,
                     kProveMobile},
        RefusalCase {"MobileChangedByStaff", heldToken({{u"customerPhone"_s, u"9800000001"_s}}),
                     kAsk, std::nullopt, seconds(0), u"phone-verification-required"_s,
                     kProveMobile},
        RefusalCase {"OldMobileSignedInAfterTheChange",
                     heldToken({{u"customerPhone"_s, u"9800000001"_s}}), kAsk, kPhoneE164,
                     seconds(0), u"phone-verification-required"_s, kProveMobile}),
    test::CaseName());

// A request that must be answered, with the stored token and the sign-in that between them prove
// the mobile. It has no payload, as the default one is used.
struct ProofCase
{
    const char *name;
    Value token;
    std::optional<QString> phone;
    std::chrono::seconds signedInAgo;
};

void PrintTo(const ProofCase &c, std::ostream *os)
{
    *os << c.name;
}

class GetBookingDetailsProofTest : public GetBookingDetailsTest,
                                   public testing::WithParamInterface<ProofCase>
{ };

// A fresh OTP is accepted for this answer only: the token must be the same afterwards, with no
// proof added or replaced.
TEST_P(GetBookingDetailsProofTest, AnswersWithoutWritingTheProof)
{
    const ProofCase &c = GetParam();
    seed(world(c.token));
    const Value before = document(tokenPath());
    const Reply reply = ask(bearer(c.phone, c.signedInAgo));
    EXPECT_TRUE(read(reply));
    EXPECT_EQ(document(tokenPath()), before);
}

// A stored proof that still matches is enough, without a phone or with a sign-in eight days old.
// Otherwise a sign-in with the booking's present mobile is needed, and 300 seconds is still in
// time, one second less than the refused case above. After staff change the mobile, the new number
// is the one that counts.
INSTANTIATE_TEST_SUITE_P(
    Proof, GetBookingDetailsProofTest,
    testing::Values(
        ProofCase {"KeptWithoutAFreshOtp", heldToken(), std::nullopt, seconds(0)},
        ProofCase {"KeptWithAnOldSignIn", heldToken(), kPhoneE164, seconds(8 * 24 * 3600)},
        ProofCase {"FreshOtpOfTheBookingsMobile",
                   heldToken({{u"customerVerifiedPhone"_s, nullptr}}), kPhoneE164, seconds(300)},
        ProofCase {"FreshOtpOfTheChangedMobile", heldToken({{u"customerPhone"_s, u"9800000001"_s}}),
                   u"+919800000001"_s, seconds(0)}),
    test::CaseName());

// The customer's reader trims every text into a copy of its own; an answer that is already
// trimmed is read without copying a character.
TEST_F(GetBookingDetailsTest, TextsGoOutTrimmed)
{
    // Spaces stand before and after the address with a line break at its end, and only before the
    // gender, so both ends are tried.
    seed(world(heldToken({{u"address"_s, u"  4 Mill Road \n"_s}, {u"gender"_s, u" Female"_s}})));
    const Reply reply = ask(bearer());
    ASSERT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
    // Looks at the raw reply and not through read(), because the reader's own trimming would hide
    // untrimmed text.
    EXPECT_EQ(reply.data()[u"patient"][u"address"], Value(u"4 Mill Road"_s));
    EXPECT_EQ(reply.data()[u"patient"][u"gender"], Value(u"Female"_s));
}

// The caller is the clinic that owns the queue, with the booking's mobile as its verified phone,
// so only the role is left to refuse it.
TEST_F(GetBookingDetailsTest, OnlyACustomerIsAnswered)
{
    seed(world(heldToken()));
    // Goes through call() directly because ask() would be given a token from bearer(), which signs
    // in only as the customer.
    const Reply reply = call(u"getBookingDetails"_s, defaultPayload(), token(kOwner, kPhoneE164));
    EXPECT_EQ(reply.errorCode(), Value(u"permission-denied"_s));
}

} // namespace
} // namespace parvelo::get_booking_details_test
