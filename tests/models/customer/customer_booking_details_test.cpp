// The strict reader of "getBookingDetails" answers: one sound answer for token 7, mutated per
// case, is either refused whole with its fixed message or read into the expected record.

#include "models/customer/customer_booking_details.h"

#include "platform/errors.h"
#include "support/case_name.h"
#include "support/thrown_message.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::customer_booking_details_test {
namespace {

using test::thrownMessage;

// Covers a wrong schema version, an identity that differs from the receipt, and a receipt that is
// itself not sound.
const QString kNotThisVisit = u"Booking details do not match this visit."_s;
// Used when a section, the identity or a test line is missing or is not a map.
const QString kInvalidDetails = u"Invalid booking details."_s;
const QString kInvalidPrescription = u"Invalid prescription."_s;
const QString kInvalidState = u"Invalid booking detail state."_s;
const QString kInvalidText = u"Invalid booking text."_s;
const QString kInvalidDate = u"Invalid booking detail date."_s;
const QString kInvalidTestList = u"Invalid test list."_s;
// Used for payment flags that are missing or not booleans; 1 and "true" do not pass for true.
const QString kInvalidPayment = u"Invalid payment details."_s;
// A payment may call itself verified only with both a bill total and a revision.
const QString kUnverified = u"Unverified billed amount."_s;
// Used when the net, balance or credit in the answer differs from what the recorded amounts give.
const QString kTotalsMismatch = u"Payment totals do not match."_s;
// Used for an amount that is missing where needed, not an integer, negative or above kMaxPaise.
const QString kBadAmount = u"भुगतान खाते की राशि सही नहीं है।"_s;
// Used when the recorded amounts contradict each other, for example when the parts do not add up
// to the total received.
const QString kBadTotals = u"भुगतान खाते का जोड़ मेल नहीं खाता।"_s;
// Revision 0 means that no payment has been recorded yet, so money received at that revision is a
// contradiction.
const QString kUnrecorded = u"An unrecorded payment has nonzero totals."_s;
// Shown alone: neither the billed amount nor the line about closed collection goes with it.
const QString kRefundReview = u"ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। दोबारा भुगतान करने से "
                              u"पहले सहायता से संपर्क करें।"_s;
const QString kContactClinic = u"भुगतान की पुष्टि के लिए क्लिनिक से संपर्क करें।"_s;
const QString kFinalFeeLater
    = u"क्लिनिक पर मरीज की पहचान और मुफ्त फॉलो-अप की जाँच के बाद अंतिम शुल्क तय होगा।"_s;

// The largest amount still accepted, Rs. 9,999,999,999.99; one paisa more is refused.
constexpr qint64 kMaxPaise = 999'999'999'999;

// The visit every answer is compared with. The identity in soundAnswer repeats its clinic, date
// and token, so the two must be changed together.
const CustomerBookingReceipt kReceipt(u"uid-1"_s, u"clinic-1"_s, u"Asha Clinic"_s,
                                      QDate(2026, 1, 5), 7);

/// A verified consultation of ₹150 taken in cash.
ValueMap paidPayment()
{
    // The figures agree with each other: received 15000 is cash 15000 plus UPI 0, net is 15000
    // less 0 refunded, and the balance is the billed 15000 less the net, so 0. Changing one of
    // them usually means changing those derived from it, or the case fails for another reason than
    // the one it names.
    return {{u"hasBillTotal"_s, true},
            {u"verified"_s, true},
            {u"canCollect"_s, true},
            {u"amountPaise"_s, 15000},
            {u"revision"_s, 1},
            {u"receivedPaise"_s, 15000},
            {u"refundedPaise"_s, 0},
            {u"cashReceivedPaise"_s, 15000},
            {u"cashRefundedPaise"_s, 0},
            {u"upiReceivedPaise"_s, 0},
            {u"upiRefundedPaise"_s, 0},
            {u"netPaise"_s, 15000},
            {u"balancePaise"_s, 0},
            {u"creditPaise"_s, 0},
            {u"needsFeeFinalization"_s, false},
            {u"onlinePaymentStatus"_s, u""_s}};
}

// Without a price the key is left out altogether, which is not the same input as a null price,
// though both read as no price.
ValueMap testLine(const QString &name, std::optional<qint64> price)
{
    ValueMap line {{u"testName"_s, name}};
    if (price)
        line.insert(u"pricePaise"_s, *price);
    return line;
}

/// The sound answer about kReceipt every case starts from.
Value soundAnswer()
{
    // Some values are untidy on purpose: the blanks around the clinic name and the first medicine
    // must be trimmed, and the null address must read as empty text.
    return ValueMap {
        {u"schemaVersion"_s, 1},
        {u"identity"_s,
         ValueMap {{u"queueId"_s, u"clinic-1_2026-01-05"_s},
                   {u"tokenId"_s, u"7"_s},
                   {u"businessId"_s, u"clinic-1"_s},
                   {u"queueDate"_s, u"2026-01-05"_s},
                   {u"tokenNumber"_s, 7}}},
        {u"business"_s,
         ValueMap {{u"name"_s, u" Asha Clinic "_s},
                   {u"ownerName"_s, u"Dr. Asha"_s},
                   {u"degree"_s, u"MBBS"_s},
                   {u"registrationNumber"_s, u"RJ-123"_s},
                   {u"category"_s, u"Doctor"_s}}},
        {u"patient"_s,
         ValueMap {{u"name"_s, u"Ravi Kumar"_s},
                   {u"phone"_s, u"9812345678"_s},
                   {u"age"_s, u"34"_s},
                   {u"gender"_s, u"Male"_s},
                   {u"address"_s, nullptr}}},
        {u"status"_s, u"waiting"_s},
        {u"diagnosticStatus"_s, u""_s},
        {u"payment"_s, paidPayment()},
        {u"prescription"_s,
         ValueMap {{u"state"_s, u"saved"_s},
                   {u"medicines"_s, ValueList {u" Paracetamol 500 "_s, u"ORS"_s}},
                   {u"savedAt"_s, u"2026-01-05T10:00:00Z"_s}}},
        {u"tests"_s,
         ValueMap {{u"state"_s, u"available"_s},
                   {u"bookingTests"_s, ValueList {testLine(u"CBC"_s, 25000)}},
                   {u"latestOrder"_s, nullptr}}},
    };
}

/// One change to the sound answer: the value at `path`, or the key removed when none.
struct Edit
{
    // Keys from the outermost map inwards. It must hold at least one key, because edited takes the
    // first without checking.
    QStringList path;
    // nullopt removes the key, while a present but null Value stores null under it; the reader is
    // tested with both.
    std::optional<Value> value;
};

// Returns a changed copy and leaves the node as it was. For the path identity, tokenId it takes
// the identity map, calls itself on that map with the path tokenId, and puts the result back under
// identity, so the neighbouring keys survive.
Value edited(const Value &node, const QStringList &path, const std::optional<Value> &value)
{
    ValueMap map = node.map();
    const QString &key = path.first();
    if (path.size() > 1) {
        map.insert(key, edited(map.value(key), path.mid(1), value));
    } else if (value) {
        map.insert(key, *value);
    } else {
        map.remove(key);
    }
    return map;
}

// Edits apply in order, each to the result of the one before. An empty list gives the sound answer
// itself.
Value answerWith(const std::vector<Edit> &edits)
{
    Value answer = soundAnswer();
    for (const Edit &edit : edits)
        answer = edited(answer, edit.path, edit.value);
    return answer;
}

// Builds lists just at and just over a limit, such as 1000 medicines, which are read, and 1001,
// which are refused. The parentheses matter, because ValueList also takes a braced list of
// elements.
ValueList texts(qsizetype count, const QString &text = u"Cetirizine 10"_s)
{
    return ValueList(std::size_t(count), Value(text));
}

// The lines are identical, since only their number matters: 200 are read and 201 refused.
ValueList testLines(qsizetype count)
{
    return ValueList(std::size_t(count), Value(testLine(u"CBC"_s, 25000)));
}

/// A payment map of the given amounts; the client's own figures are filled in by the case.
ValueMap paymentWith(std::initializer_list<ValueMap::Entry> changes)
{
    // Starts from the paid account and recalculates nothing. A case that changes the money
    // received must also give the net and balance that follow from it. A value can be set to null
    // here, but a key cannot be removed.
    ValueMap payment = paidPayment();
    for (const auto &[key, value] : changes)
        payment.insert(key, value);
    return payment;
}

// A returned order that reads without error though parts of it are absent: the empty returnedAt
// gives no date and the null payment no payment. The zone offset in createdAt makes it 03:30 UTC.
ValueMap orderMap()
{
    return {{u"status"_s, u"returned"_s},
            {u"instructions"_s, u"Fasting"_s},
            {u"createdAt"_s, u"2026-01-05T09:00:00+05:30"_s},
            {u"returnedAt"_s, u""_s},
            {u"tests"_s, ValueList {testLine(u"Lipid profile"_s, 60000)}},
            {u"billSaved"_s, true},
            {u"payment"_s, nullptr}};
}

CustomerBookingDetails read(const Value &answer)
{
    return CustomerBookingDetails::fromResponse(kReceipt, answer);
}

struct RefusalCase
{
    const char *name;
    // Applied to the sound answer, so whatever a case does not mention stays valid.
    std::vector<Edit> edits;
    QString message;
    /// The receipt asked about, when not kReceipt.
    std::optional<CustomerBookingReceipt> receipt = std::nullopt;
};

// GoogleTest finds this overload through the namespace of its argument and prints the case name
// rather than the raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class CustomerBookingDetailsRefusalTest : public testing::TestWithParam<RefusalCase>
{ };

// The exact text is compared, so a case also fails when the answer is refused for another reason
// than the intended one, or is not refused at all.
TEST_P(CustomerBookingDetailsRefusalTest, RefusesTheWholeAnswerWithItsMessage)
{
    const RefusalCase &c = GetParam();
    const Value answer = answerWith(c.edits);
    const CustomerBookingReceipt receipt = c.receipt.value_or(kReceipt);
    EXPECT_EQ(
        thrownMessage<FormatError>([&] { CustomerBookingDetails::fromResponse(receipt, answer); }),
        c.message);
}

// The identity holds the same facts twice: queueId contains the clinic and the date, and tokenId
// repeats tokenNumber. The cases about another token, date or clinic change both places, so the
// answer agrees with itself and only the comparison with the receipt can refuse it. Types are
// strict as well: 1.0 is not version 1, and 7 or "07" is not the token id "7". An identity that is
// no map gets the message about structure instead.
INSTANTIATE_TEST_SUITE_P(
    Identity, CustomerBookingDetailsRefusalTest,
    testing::Values(
        RefusalCase {"SchemaVersionTwo", {{{u"schemaVersion"_s}, Value(2)}}, kNotThisVisit},
        RefusalCase {"SchemaVersionAsDouble", {{{u"schemaVersion"_s}, Value(1.0)}}, kNotThisVisit},
        RefusalCase {"NoSchemaVersion", {{{u"schemaVersion"_s}, std::nullopt}}, kNotThisVisit},
        RefusalCase {"AnotherToken",
                     {{{u"identity"_s, u"tokenId"_s}, Value(u"8"_s)},
                      {{u"identity"_s, u"tokenNumber"_s}, Value(8)}},
                     kNotThisVisit},
        RefusalCase {"AnotherDate",
                     {{{u"identity"_s, u"queueId"_s}, Value(u"clinic-1_2026-01-06"_s)},
                      {{u"identity"_s, u"queueDate"_s}, Value(u"2026-01-06"_s)}},
                     kNotThisVisit},
        RefusalCase {"AnotherBusiness",
                     {{{u"identity"_s, u"queueId"_s}, Value(u"clinic-2_2026-01-05"_s)},
                      {{u"identity"_s, u"businessId"_s}, Value(u"clinic-2"_s)}},
                     kNotThisVisit},
        RefusalCase {"TokenIdAsNumber", {{{u"identity"_s, u"tokenId"_s}, Value(7)}}, kNotThisVisit},
        RefusalCase {"TokenNumberAsText",
                     {{{u"identity"_s, u"tokenNumber"_s}, Value(u"7"_s)}},
                     kNotThisVisit},
        RefusalCase {
            "TokenIdPadded", {{{u"identity"_s, u"tokenId"_s}, Value(u"07"_s)}}, kNotThisVisit},
        RefusalCase {"ReceiptNotSound",
                     {},
                     kNotThisVisit,
                     CustomerBookingReceipt(u"uid-1"_s, u"clinic/1"_s, u"Asha Clinic"_s,
                                            QDate(2026, 1, 5), 7)},
        // The identity is checked first: a well-formed answer about another visit and a broken
        // one about another visit read the same.
        RefusalCase {"MismatchBeforeABrokenPayment",
                     {{{u"schemaVersion"_s}, Value(2)}, {{u"payment"_s}, Value(u"paid"_s)}},
                     kNotThisVisit},
        RefusalCase {"IdentityNotAMap", {{{u"identity"_s}, Value(u"7"_s)}}, kInvalidDetails},
        RefusalCase {"NoIdentity", {{{u"identity"_s}, std::nullopt}}, kInvalidDetails}),
    test::CaseName());

// The medicines must be a list even when the prescription is not saved, although its entries are
// then ignored. Each section has its own set of states: "saved" is valid for a prescription but
// refused for tests.
INSTANTIATE_TEST_SUITE_P(
    Sections, CustomerBookingDetailsRefusalTest,
    testing::Values(
        RefusalCase {"BusinessAsList", {{{u"business"_s}, Value(ValueList {})}}, kInvalidDetails},
        RefusalCase {"NoPatient", {{{u"patient"_s}, std::nullopt}}, kInvalidDetails},
        RefusalCase {"NoPayment", {{{u"payment"_s}, std::nullopt}}, kInvalidDetails},
        RefusalCase {"NoTests", {{{u"tests"_s}, std::nullopt}}, kInvalidDetails},
        RefusalCase {"LatestOrderAsText",
                     {{{u"tests"_s, u"latestOrder"_s}, Value(u"returned"_s)}},
                     kInvalidDetails},
        RefusalCase {"TestLineAsText",
                     {{{u"tests"_s, u"bookingTests"_s}, Value(ValueList {Value(u"CBC"_s)})}},
                     kInvalidDetails},
        RefusalCase {"UnsavedWithoutMedicines",
                     {{{u"prescription"_s, u"state"_s}, Value(u"not_saved"_s)},
                      {{u"prescription"_s, u"medicines"_s}, std::nullopt}},
                     kInvalidPrescription},
        RefusalCase {"MedicinesAsText",
                     {{{u"prescription"_s, u"medicines"_s}, Value(u"ORS"_s)}},
                     kInvalidPrescription},
        RefusalCase {"ThousandAndOneMedicines",
                     {{{u"prescription"_s, u"medicines"_s}, Value(texts(1001))}},
                     kInvalidPrescription},
        RefusalCase {"UnknownPrescriptionState",
                     {{{u"prescription"_s, u"state"_s}, Value(u"draft"_s)}},
                     kInvalidState},
        RefusalCase {"NoTestsState", {{{u"tests"_s, u"state"_s}, std::nullopt}}, kInvalidState},
        RefusalCase {"TestsStateOfPrescription",
                     {{{u"tests"_s, u"state"_s}, Value(u"saved"_s)}},
                     kInvalidState}),
    test::CaseName());

// Nothing is converted: an age of 34, a status of true or a numeric date is refused rather than
// turned into text or a time. 30 February is an error and does not roll over into March. A price
// of 150.0 is refused for being a double, although its value is whole. The length limit applies to
// each saved medicine as well as to the patient's fields.
INSTANTIATE_TEST_SUITE_P(
    TextsDatesAndTests, CustomerBookingDetailsRefusalTest,
    testing::Values(
        RefusalCase {"TextOf12001",
                     {{{u"patient"_s, u"address"_s}, Value(QString(12001, u'a'))}},
                     kInvalidText},
        RefusalCase {"NameAsNumber", {{{u"patient"_s, u"name"_s}, Value(5)}}, kInvalidText},
        RefusalCase {"AgeAsNumber", {{{u"patient"_s, u"age"_s}, Value(34)}}, kInvalidText},
        RefusalCase {"StatusAsBool", {{{u"status"_s}, Value(true)}}, kInvalidText},
        RefusalCase {"SavedMedicineAsNumber",
                     {{{u"prescription"_s, u"medicines"_s}, Value(ValueList {Value(500)})}},
                     kInvalidText},
        RefusalCase {"SavedMedicineOf12001",
                     {{{u"prescription"_s, u"medicines"_s}, Value(texts(1, QString(12001, u'm')))}},
                     kInvalidText},
        RefusalCase {"SavedAtNotADate",
                     {{{u"prescription"_s, u"savedAt"_s}, Value(u"yesterday"_s)}},
                     kInvalidDate},
        RefusalCase {"SavedAtNoSuchDay",
                     {{{u"prescription"_s, u"savedAt"_s}, Value(u"2026-02-30T10:00:00Z"_s)}},
                     kInvalidDate},
        RefusalCase {"SavedAtAsNumber",
                     {{{u"prescription"_s, u"savedAt"_s}, Value(1767607200)}},
                     kInvalidDate},
        RefusalCase {"TwoHundredAndOneTests",
                     {{{u"tests"_s, u"bookingTests"_s}, Value(testLines(201))}},
                     kInvalidTestList},
        RefusalCase {
            "NoBookingTests", {{{u"tests"_s, u"bookingTests"_s}, std::nullopt}}, kInvalidTestList},
        RefusalCase {"OrderWithoutTests",
                     {{{u"tests"_s, u"latestOrder"_s},
                       Value(edited(orderMap(), {u"tests"_s}, std::nullopt))}},
                     kInvalidTestList},
        RefusalCase {
            "PriceAsDouble",
            {{{u"tests"_s, u"bookingTests"_s},
              Value(ValueList {ValueMap {{u"testName"_s, u"CBC"_s}, {u"pricePaise"_s, 150.0}}})}},
            kBadAmount},
        RefusalCase {"PriceNegative",
                     {{{u"tests"_s, u"bookingTests"_s}, Value(ValueList {testLine(u"CBC"_s, -1)})}},
                     kBadAmount},
        RefusalCase {"PriceAboveTheLargest",
                     {{{u"tests"_s, u"bookingTests"_s},
                       Value(ValueList {testLine(u"CBC"_s, kMaxPaise + 1)})}},
                     kBadAmount},
        RefusalCase {"PriceAsText",
                     {{{u"tests"_s, u"bookingTests"_s},
                       Value(ValueList {
                           ValueMap {{u"testName"_s, u"CBC"_s}, {u"pricePaise"_s, u"150"_s}}})}},
                     kBadAmount}),
    test::CaseName());

// Several cases break more than one rule, and the message shows which comes first.
// RefundAboveItsPayment refunds 100 by UPI where UPI received 0; its net is stale too, but the
// account's own totals are reported. UnrecordedWithMoney receives 100 with no part to account for
// it, yet the revision 0 rule answers. ClosedWithABalance fails even though its balance is 0,
// because a closed account must carry none. LegacyPaidAtRevisionZero has the figures of an
// ordinary unpaid account, so the legacyPaid flag alone makes it fail.
INSTANTIATE_TEST_SUITE_P(
    Payments, CustomerBookingDetailsRefusalTest,
    testing::Values(
        RefusalCase {
            "VerifiedAsText", {{{u"payment"_s, u"verified"_s}, Value(u"true"_s)}}, kInvalidPayment},
        RefusalCase {
            "NoCanCollect", {{{u"payment"_s, u"canCollect"_s}, std::nullopt}}, kInvalidPayment},
        RefusalCase {"HasBillTotalAsNumber",
                     {{{u"payment"_s, u"hasBillTotal"_s}, Value(1)}},
                     kInvalidPayment},
        RefusalCase {"BillTotalWithoutAmount",
                     {{{u"payment"_s, u"amountPaise"_s}, std::nullopt}},
                     kBadAmount},
        RefusalCase {
            "AmountAsDouble", {{{u"payment"_s, u"amountPaise"_s}, Value(15000.0)}}, kBadAmount},
        RefusalCase {"VerifiedWithoutBillTotal",
                     {{{u"payment"_s, u"hasBillTotal"_s}, Value(false)}},
                     kUnverified},
        RefusalCase {"VerifiedWithoutRevision",
                     {{{u"payment"_s, u"revision"_s}, std::nullopt}},
                     kUnverified},
        RefusalCase {"VerifiedWithoutCash",
                     {{{u"payment"_s, u"cashReceivedPaise"_s}, std::nullopt}},
                     kBadAmount},
        RefusalCase {"OnlineAboveTheLargest",
                     {{{u"payment"_s, u"onlineReceivedPaise"_s}, Value(kMaxPaise + 1)}},
                     kBadAmount},
        RefusalCase {"ReceivedNotTheSumOfItsParts",
                     {{{u"payment"_s, u"cashReceivedPaise"_s}, Value(10000)}},
                     kBadTotals},
        RefusalCase {
            "RefundAboveItsPayment",
            {{{u"payment"_s},
              Value(paymentWith({{u"refundedPaise"_s, 100}, {u"upiRefundedPaise"_s, 100}}))}},
            kBadTotals},
        RefusalCase {"NegativeRevision", {{{u"payment"_s, u"revision"_s}, Value(-1)}}, kBadTotals},
        RefusalCase {"UnrecordedWithMoney",
                     {{{u"payment"_s},
                       Value(paymentWith({{u"revision"_s, 0},
                                          {u"receivedPaise"_s, 100},
                                          {u"cashReceivedPaise"_s, 0},
                                          {u"netPaise"_s, 100},
                                          {u"balancePaise"_s, 14900}}))}},
                     kUnrecorded},
        RefusalCase {"LegacyPaidAtRevisionZero",
                     {{{u"payment"_s},
                       Value(paymentWith({{u"revision"_s, 0},
                                          {u"receivedPaise"_s, 0},
                                          {u"cashReceivedPaise"_s, 0},
                                          {u"legacyPaid"_s, true},
                                          {u"netPaise"_s, 0},
                                          {u"balancePaise"_s, 15000}}))}},
                     kTotalsMismatch},
        RefusalCase {"ClosedWithABalance",
                     {{{u"payment"_s, u"canCollect"_s}, Value(false)}},
                     kTotalsMismatch},
        RefusalCase {"NetOfAnotherAccount",
                     {{{u"payment"_s, u"netPaise"_s}, Value(10000)}},
                     kTotalsMismatch},
        RefusalCase {"NoNet", {{{u"payment"_s, u"netPaise"_s}, std::nullopt}}, kTotalsMismatch},
        RefusalCase {"BalanceWhileOpenMissing",
                     {{{u"payment"_s, u"balancePaise"_s}, std::nullopt}},
                     kTotalsMismatch},
        RefusalCase {"CreditOfAnotherAccount",
                     {{{u"payment"_s, u"creditPaise"_s}, Value(500)}},
                     kTotalsMismatch},
        RefusalCase {
            "OrderPaymentBroken",
            {{{u"tests"_s, u"latestOrder"_s},
              Value(edited(orderMap(), {u"payment"_s}, Value(paymentWith({{u"netPaise"_s, 1}}))))}},
            kTotalsMismatch}),
    test::CaseName());

struct ReadCase
{
    const char *name;
    std::vector<Edit> edits;
    // Called only after a successful read. An ASSERT inside it leaves just this function, which is
    // enough to protect the lines below it.
    std::function<void(const CustomerBookingDetails &)> expect;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class CustomerBookingDetailsReadTest : public testing::TestWithParam<ReadCase>
{ };

TEST_P(CustomerBookingDetailsReadTest, ReadsTheAnswer)
{
    const ReadCase &c = GetParam();
    const Value answer = answerWith(c.edits);
    // Optional because the read happens inside the lambda and may throw. It then stays empty, and
    // the field checks are skipped after the failure has been reported.
    std::optional<CustomerBookingDetails> details;
    EXPECT_EQ(thrownMessage<FormatError>([&] { details = read(answer); }), test::kNothingThrown);
    if (details)
        c.expect(*details);
}

// A time on the day of the visit. QDateTime compares moments rather than how they are written, so
// a value read with an offset can equal one built here.
QDateTime utc(int hour, int minute)
{
    return QDateTime(QDate(2026, 1, 5), QTime(hour, minute), Qt::UTC);
}

// Covers what the reader tolerates as well as what it keeps: absent texts, missing prices, a
// missing order and lists at their largest allowed size. Each of these has a close neighbour among
// the refusals, so the two sets together mark the limits.
INSTANTIATE_TEST_SUITE_P(
    Record, CustomerBookingDetailsReadTest,
    testing::Values(
        ReadCase {
            "Sound",
            {},
            [](const CustomerBookingDetails &d) {
                EXPECT_EQ(d.receipt, kReceipt);
                EXPECT_EQ(d.businessName, u"Asha Clinic"_s);
                EXPECT_EQ(d.degree, u"MBBS"_s);
                EXPECT_EQ(d.age, u"34"_s);
                // The answer holds null here.
                EXPECT_EQ(d.address, u""_s);
                EXPECT_EQ(d.status, u"waiting"_s);
                EXPECT_EQ(d.prescriptionState, u"saved"_s);
                EXPECT_EQ(d.medicines, (QStringList {u"Paracetamol 500"_s, u"ORS"_s}));
                EXPECT_EQ(d.prescriptionSavedAt, utc(10, 0));
                EXPECT_EQ(d.testsState, u"available"_s);
                // The line has no clinicAvailable key, and that counts as available.
                EXPECT_EQ(d.bookingTests, (QList<CustomerTestLine> {{u"CBC"_s, 25000, true}}));
                EXPECT_FALSE(d.latestOrder);
            }},
        ReadCase {"UnsavedIgnoresItsEntries",
                  {{{u"prescription"_s, u"state"_s}, Value(u"not_saved"_s)},
                   {{u"prescription"_s, u"medicines"_s}, Value(ValueList {Value(5), Value()})}},
                  [](const CustomerBookingDetails &d) {
                      EXPECT_EQ(d.prescriptionState, u"not_saved"_s);
                      // The entries 5 and null would be refused in a saved prescription; here they
                      // are not even looked at.
                      EXPECT_TRUE(d.medicines.isEmpty());
                  }},
        ReadCase {"AThousandMedicines",
                  {{{u"prescription"_s, u"medicines"_s}, Value(texts(1000))}},
                  [](const CustomerBookingDetails &d) { EXPECT_EQ(d.medicines.size(), 1000); }},
        ReadCase {"TwoHundredTests",
                  {{{u"tests"_s, u"bookingTests"_s}, Value(testLines(200))}},
                  [](const CustomerBookingDetails &d) { EXPECT_EQ(d.bookingTests.size(), 200); }},
        ReadCase {
            "TextOf12000Trimmed",
            {{{u"patient"_s, u"address"_s}, Value(u" "_s + QString(11998, u'a') + u" "_s)}},
            [](const CustomerBookingDetails &d) { EXPECT_EQ(d.address, QString(11998, u'a')); }},
        ReadCase {"AbsentTextsAreEmpty",
                  {{{u"business"_s}, Value(ValueMap {})}, {{u"status"_s}, std::nullopt}},
                  [](const CustomerBookingDetails &d) {
                      // An empty business map is fine and gives empty texts, whereas a business
                      // that is not a map refuses the whole answer.
                      EXPECT_EQ(d.businessName, u""_s);
                      EXPECT_EQ(d.status, u""_s);
                  }},
        ReadCase {"TestsPricedOrNotAndElsewhere",
                  {{{u"tests"_s, u"bookingTests"_s},
                    Value(ValueList {testLine(u"Urine"_s, std::nullopt),
                                     ValueMap {{u"testName"_s, u"MRI"_s},
                                               {u"pricePaise"_s, nullptr},
                                               {u"clinicAvailable"_s, false}},
                                     ValueMap {{u"testName"_s, u"ECG"_s},
                                               {u"pricePaise"_s, kMaxPaise},
                                               {u"clinicAvailable"_s, u"false"_s}}})}},
                  [](const CustomerBookingDetails &d) {
                      // An absent price and a null price both read as none. Only the boolean false
                      // marks a test as unavailable at the clinic; the text "false" leaves it
                      // available. The price of ECG is the largest one allowed.
                      EXPECT_EQ(d.bookingTests,
                                (QList<CustomerTestLine> {{u"Urine"_s, std::nullopt, true},
                                                          {u"MRI"_s, std::nullopt, false},
                                                          {u"ECG"_s, kMaxPaise, true}}));
                  }},
        ReadCase {"NoLatestOrderKey",
                  {{{u"tests"_s, u"latestOrder"_s}, std::nullopt}},
                  [](const CustomerBookingDetails &d) { EXPECT_FALSE(d.latestOrder); }},
        ReadCase {"LatestOrder",
                  {{{u"tests"_s, u"latestOrder"_s}, Value(orderMap())}},
                  [](const CustomerBookingDetails &d) {
                      // Must stop here when there is no order, because the lines below dereference
                      // it.
                      ASSERT_TRUE(d.latestOrder);
                      EXPECT_EQ(d.latestOrder->status, u"returned"_s);
                      EXPECT_EQ(d.latestOrder->instructions, u"Fasting"_s);
                      // 09:00 at +05:30 is 03:30 UTC.
                      EXPECT_EQ(d.latestOrder->createdAt, utc(3, 30));
                      EXPECT_FALSE(d.latestOrder->returnedAt);
                      EXPECT_EQ(d.latestOrder->tests,
                                (QList<CustomerTestLine> {{u"Lipid profile"_s, 60000, true}}));
                      EXPECT_TRUE(d.latestOrder->billSaved);
                      EXPECT_FALSE(d.latestOrder->payment);
                  }},
        ReadCase {"OrderBillSavedOnlyWhenTrue",
                  {{{u"tests"_s, u"latestOrder"_s},
                    Value(edited(orderMap(), {u"billSaved"_s}, Value(u"true"_s)))}},
                  [](const CustomerBookingDetails &d) {
                      ASSERT_TRUE(d.latestOrder);
                      // Anything but the boolean true counts as not saved. This flag is read
                      // leniently, unlike the payment flags, where a wrong type refuses the
                      // answer.
                      EXPECT_FALSE(d.latestOrder->billSaved);
                  }},
        ReadCase {"OrderWithItsPayment",
                  {{{u"tests"_s, u"latestOrder"_s},
                    Value(edited(orderMap(), {u"payment"_s}, Value(paidPayment())))}},
                  [](const CustomerBookingDetails &d) {
                      // The payment of an order follows the same rules as that of the visit;
                      // OrderPaymentBroken is the refused counterpart.
                      ASSERT_TRUE(d.latestOrder && d.latestOrder->payment);
                      EXPECT_TRUE(d.latestOrder->payment->summary);
                  }}),
    test::CaseName());

// An offset in the text decides the moment: 10:00 at +05:30 is 04:30 UTC. Empty and null both mean
// that there is no date, while other text that is not a date is refused.
INSTANTIATE_TEST_SUITE_P(
    Dates, CustomerBookingDetailsReadTest,
    testing::Values(
        ReadCase {
            "ZoneOffsetHonoured",
            {{{u"prescription"_s, u"savedAt"_s}, Value(u"2026-01-05T10:00:00+05:30"_s)}},
            [](const CustomerBookingDetails &d) { EXPECT_EQ(d.prescriptionSavedAt, utc(4, 30)); }},
        ReadCase {"WithoutZoneIsLocal",
                  {{{u"prescription"_s, u"savedAt"_s}, Value(u"2026-01-05T10:00:00"_s)}},
                  [](const CustomerBookingDetails &d) {
                      // The expected value is built as local time too, so the case holds in
                      // whatever time zone the test runs.
                      EXPECT_EQ(d.prescriptionSavedAt,
                                QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::LocalTime));
                  }},
        ReadCase {
            "MicrosecondsAndZ",
            {{{u"prescription"_s, u"savedAt"_s}, Value(u"2026-01-05T10:00:00.000000Z"_s)}},
            [](const CustomerBookingDetails &d) { EXPECT_EQ(d.prescriptionSavedAt, utc(10, 0)); }},
        ReadCase {"EmptyIsNone",
                  {{{u"prescription"_s, u"savedAt"_s}, Value(u""_s)}},
                  [](const CustomerBookingDetails &d) { EXPECT_FALSE(d.prescriptionSavedAt); }},
        ReadCase {"NullIsNone",
                  {{{u"prescription"_s, u"savedAt"_s}, Value()}},
                  [](const CustomerBookingDetails &d) { EXPECT_FALSE(d.prescriptionSavedAt); }}),
    test::CaseName());

struct PaymentLinesCase
{
    const char *name;
    // Replaces the whole payment section, so a key left out here is really absent and is not
    // filled in from paidPayment.
    ValueMap payment;
    // Compared as a whole, so the order of the lines and the absence of others count too.
    QStringList lines;
};

void PrintTo(const PaymentLinesCase &c, std::ostream *os)
{
    *os << c.name;
}

class CustomerPaymentLinesTest : public testing::TestWithParam<PaymentLinesCase>
{ };

// Goes through the full reader before asking for the lines, so each payment must also be one that
// the reader accepts.
TEST_P(CustomerPaymentLinesTest, ShowsThePatientTheFirstRuleThatApplies)
{
    const PaymentLinesCase &c = GetParam();
    std::optional<CustomerBookingDetails> details;
    const Value answer = answerWith({{{u"payment"_s}, Value(c.payment)}});
    EXPECT_EQ(thrownMessage<FormatError>([&] { details = read(answer); }), test::kNothingThrown);
    if (details) {
        EXPECT_EQ(details->payment.lines(), c.lines);
    }
}

// Cash and UPI have their lines even at zero. There is no online line because the account has no
// online amounts, and no credit line because the credit is 0.
const QStringList kPaidLines {u"BILLED: Rs. 150.00"_s,     u"CASH RECEIVED: Rs. 150.00"_s,
                              u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 150.00"_s,
                              u"BALANCE DUE: Rs. 0.00"_s,  u"STATUS: PAID"_s};

// OnlineWithCredit receives 20000 for a bill of 15000, so 5000 is credit and the balance stays 0;
// its null online refund is accepted. ClosedWithoutBalance replaces the balance and status lines
// with one about closed collection. An unverified account shows no received amounts, only the
// billed one if there is a bill total, and a request to contact the clinic. While the fee is still
// to be fixed, 10050 is shown as ₹ 100.50, and without a bill total the amount is not even
// checked, so the text "ignored" does no harm.
INSTANTIATE_TEST_SUITE_P(
    Lines, CustomerPaymentLinesTest,
    testing::Values(
        PaymentLinesCase {"CashPaid", paidPayment(), kPaidLines},
        PaymentLinesCase {"ClosedWithoutBalance",
                          paymentWith({{u"canCollect"_s, false}, {u"balancePaise"_s, nullptr}}),
                          {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 150.00"_s,
                           u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 150.00"_s,
                           u"PAYMENT COLLECTION CLOSED"_s}},
        PaymentLinesCase {"UnrecordedAtRevisionZero",
                          paymentWith({{u"revision"_s, 0},
                                       {u"receivedPaise"_s, 0},
                                       {u"cashReceivedPaise"_s, 0},
                                       {u"netPaise"_s, 0},
                                       {u"balancePaise"_s, 15000}}),
                          {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s,
                           u"UPI RECEIVED: Rs. 0.00"_s, u"NET RECEIVED: Rs. 0.00"_s,
                           u"BALANCE DUE: Rs. 150.00"_s, u"STATUS: UNPAID"_s}},
        PaymentLinesCase {"OnlineWithCredit",
                          paymentWith({{u"revision"_s, 2},
                                       {u"receivedPaise"_s, 20000},
                                       {u"cashReceivedPaise"_s, 0},
                                       {u"onlineReceivedPaise"_s, 20000},
                                       {u"onlineRefundedPaise"_s, nullptr},
                                       {u"netPaise"_s, 20000},
                                       {u"creditPaise"_s, 5000}}),
                          {u"BILLED: Rs. 150.00"_s, u"CASH RECEIVED: Rs. 0.00"_s,
                           u"UPI RECEIVED: Rs. 0.00"_s, u"ONLINE RECEIVED: Rs. 200.00"_s,
                           u"NET RECEIVED: Rs. 200.00"_s, u"BALANCE DUE: Rs. 0.00"_s,
                           u"CREDIT: Rs. 50.00"_s, u"STATUS: PAID"_s}},
        PaymentLinesCase {"RefundReviewWhateverTheTotals",
                          paymentWith({{u"onlinePaymentStatus"_s, u" refund_review "_s}}),
                          {kRefundReview}},
        PaymentLinesCase {"RefundReviewUnverified",
                          ValueMap {{u"hasBillTotal"_s, true},
                                    {u"verified"_s, false},
                                    {u"canCollect"_s, false},
                                    {u"amountPaise"_s, 15000},
                                    {u"onlinePaymentStatus"_s, u"refund_review"_s}},
                          {kRefundReview}},
        PaymentLinesCase {"FeeToBeFixed",
                          ValueMap {{u"hasBillTotal"_s, true},
                                    {u"verified"_s, false},
                                    {u"canCollect"_s, true},
                                    {u"amountPaise"_s, 10050},
                                    {u"needsFeeFinalization"_s, true}},
                          {u"प्रारंभिक शुल्क: ₹ 100.50"_s, kFinalFeeLater}},
        PaymentLinesCase {"FeeToBeFixedWithoutAmount",
                          ValueMap {{u"hasBillTotal"_s, false},
                                    {u"verified"_s, false},
                                    {u"canCollect"_s, true},
                                    {u"amountPaise"_s, u"ignored"_s},
                                    {u"needsFeeFinalization"_s, true}},
                          {kFinalFeeLater}},
        // The same legacy-paid account the reader refuses when it claims to be verified.
        PaymentLinesCase {"LegacyPaidUnverified",
                          paymentWith({{u"verified"_s, false},
                                       {u"revision"_s, 0},
                                       {u"receivedPaise"_s, 0},
                                       {u"cashReceivedPaise"_s, 0},
                                       {u"legacyPaid"_s, true},
                                       {u"netPaise"_s, 0},
                                       {u"balancePaise"_s, 15000}}),
                          {u"BILLED: Rs. 150.00"_s, kContactClinic}},
        PaymentLinesCase {
            "VisitorWithoutBill",
            ValueMap {{u"hasBillTotal"_s, false}, {u"verified"_s, false}, {u"canCollect"_s, false}},
            {kContactClinic, u"PAYMENT COLLECTION CLOSED"_s}}),
    test::CaseName());

} // namespace
} // namespace parvelo::customer_booking_details_test
