/*
 * Checks the reading and writing of money settings and saved bills. BillingSnapshot::fromMap
 * accepts a stored bill only after a fixed sequence of checks, and toMap writes it back in its
 * stored form. BillingSettings is read from a profile with fromMap or from typed texts with
 * fromInputs, and its toMap gives the fields to store. Amounts named paise are whole hundredths of
 * a rupee, while fees and test prices are in rupees. The builders below give valid bills, which
 * the failure tests then damage.
 */
#include "models/billing/billing.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo::billing_test {
namespace {

using test::thrownMessage;
using test::with;
using test::without;

// The messages of a refused bill, listed in the order in which the checks run: format, test lines,
// amounts, consistency, anchor date, days, then the rules for visitors and follow-ups. They are
// compared in full, so a change of wording in the code must be repeated here.
constexpr const char *kUnsupported = "The saved bill is unavailable or has an unsupported format.";
constexpr const char *kTestLine = "Each diagnostic test needs a name and a valid price.";
constexpr const char *kInvalidAmount = "The saved bill contains an invalid amount.";
constexpr const char *kInconsistent = "The saved bill amounts are inconsistent.";
constexpr const char *kBadAnchor = "The saved follow-up date is invalid.";
constexpr const char *kBadDays = "Follow-up days must be a non-negative whole number up to 36500.";
constexpr const char *kVisitorFees = "Visitor meetings cannot contain medical fees.";
constexpr const char *kNoEligibility = "The saved follow-up bill has no verified eligibility.";

// A valid bill for 200 rupees. The charge equals the base fee because this is no follow-up, and
// the total is the charge plus the diagnostic sum: 20000 + 0 = 20000. Changing one amount alone
// therefore makes the bill inconsistent.
ValueMap consultationBill()
{
    return {
        {u"version"_s, 1},
        {u"currency"_s, u"INR"_s},
        {u"kind"_s, u"consultation"_s},
        {u"baseConsultationPaise"_s, 20000},
        {u"consultationPaise"_s, 20000},
        {u"diagnosticPaise"_s, 0},
        {u"totalPaise"_s, 20000},
        {u"isFollowUp"_s, false},
        {u"followUpDays"_s, 7},
        {u"tests"_s, ValueList {}},
    };
}

// A follow-up visit is free: the charge and the total drop to 0 while the base fee stays at 20000.
// It also needs an anchor date, and the 7 days taken over from the consultation bill satisfy the
// rule that a follow-up has more than zero days.
ValueMap followUpBill()
{
    ValueMap bill = consultationBill();
    bill.insert(u"isFollowUp"_s, true);
    bill.insert(u"consultationPaise"_s, 0);
    bill.insert(u"totalPaise"_s, 0);
    bill.insert(u"followUpAnchorDate"_s, u"2024-05-01"_s);
    return bill;
}

// Takes both parts as a Value and not as text and number, so the failure cases can put a wrong
// type in either place.
Value testLine(Value name, Value price)
{
    return ValueMap {{u"testName"_s, std::move(name)}, {u"price"_s, std::move(price)}};
}

// The lines are priced in rupees but summed in paise: 250 gives 25000 and 99.5 gives 9950,
// together 34950. The spaces around CBC are there on purpose, to show that reading trims the
// names.
ValueMap diagnosticBill()
{
    return {
        {u"version"_s, 1},
        {u"currency"_s, u"INR"_s},
        {u"kind"_s, u"diagnostic"_s},
        {u"baseConsultationPaise"_s, 0},
        {u"consultationPaise"_s, 0},
        {u"diagnosticPaise"_s, 34950},
        {u"totalPaise"_s, 34950},
        {u"isFollowUp"_s, false},
        {u"followUpDays"_s, 0},
        {u"tests"_s, ValueList {testLine(u"  CBC "_s, 250), testLine(u"ESR"_s, 99.5)}},
    };
}

// A visitor bill must hold zero for the fees and the days. The 7 days of the consultation bill
// have to be reset too, because they alone would get the bill refused.
ValueMap visitorBill()
{
    ValueMap bill = consultationBill();
    bill.insert(u"kind"_s, u"visitor"_s);
    bill.insert(u"baseConsultationPaise"_s, 0);
    bill.insert(u"consultationPaise"_s, 0);
    bill.insert(u"totalPaise"_s, 0);
    bill.insert(u"followUpDays"_s, 0);
    return bill;
}

// Without an anchor date in the map the bill reports none, and the 20000 paise come back as 200
// rupees.
TEST(BillingSnapshotTest, ReadsAConsultationBill)
{
    const BillingSnapshot bill = BillingSnapshot::fromMap(consultationBill());
    EXPECT_EQ(bill.kind(), u"consultation"_s);
    EXPECT_EQ(bill.baseConsultationPaise(), 20000);
    EXPECT_EQ(bill.consultationPaise(), 20000);
    EXPECT_EQ(bill.diagnosticPaise(), 0);
    EXPECT_FALSE(bill.isFollowUp());
    EXPECT_EQ(bill.followUpDays(), 7);
    EXPECT_EQ(bill.followUpAnchorDate(), std::nullopt);
    EXPECT_TRUE(bill.tests().empty());
    EXPECT_EQ(bill.consultationFee(), Value(200));
    EXPECT_EQ(bill.totalAmount(), Value(200));
}

TEST(BillingSnapshotTest, ReadsAFollowUpBillWithItsAnchor)
{
    const BillingSnapshot bill = BillingSnapshot::fromMap(followUpBill());
    EXPECT_TRUE(bill.isFollowUp());
    EXPECT_EQ(bill.baseConsultationPaise(), 20000);
    // The fee reported is what was charged, not the base fee, which a follow-up still carries.
    EXPECT_EQ(bill.consultationFee(), Value(0));
    EXPECT_EQ(bill.followUpAnchorDate(), std::optional(u"2024-05-01"_s));
}

TEST(BillingSnapshotTest, ReadsADiagnosticBillWithTrimmedLines)
{
    const BillingSnapshot bill = BillingSnapshot::fromMap(diagnosticBill());
    ASSERT_EQ(bill.tests().size(), 2u);
    EXPECT_EQ(bill.tests()[0], testLine(u"CBC"_s, 250));
    EXPECT_EQ(bill.tests()[1], testLine(u"ESR"_s, 99.5));
    EXPECT_EQ(bill.diagnosticPaise(), 34950);
    EXPECT_EQ(bill.totalAmount(), Value(349.5));
}

// Whole numbers stored as doubles count as integers, and negative zero counts as zero. An anchor
// date stored as null means the same as no anchor date.
TEST(BillingSnapshotTest, AcceptsWholeDoublesAndNullAnchor)
{
    const BillingSnapshot bill
        = BillingSnapshot::fromMap(with(consultationBill(),
                                        {{u"version"_s, 1.0},
                                         {u"baseConsultationPaise"_s, 15050.0},
                                         {u"consultationPaise"_s, 15050.0},
                                         {u"diagnosticPaise"_s, -0.0},
                                         {u"totalPaise"_s, 15050.0},
                                         {u"followUpDays"_s, 30.0},
                                         {u"followUpAnchorDate"_s, Value()}}));
    EXPECT_EQ(bill.consultationPaise(), 15050);
    EXPECT_EQ(bill.followUpDays(), 30);
    EXPECT_EQ(bill.followUpAnchorDate(), std::nullopt);
    // 15050 paise are 150.5 rupees; the conversion must keep the half rupee.
    EXPECT_EQ(bill.consultationFee(), Value(150.5));
    // Writing gives the amounts in their integer form, whatever number type they were read from.
    EXPECT_EQ(bill.toMap()[u"consultationPaise"], Value(15050));
    EXPECT_EQ(bill.toMap()[u"diagnosticPaise"], Value(0));
}

TEST(BillingSnapshotTest, AcceptsAVisitorBillWithoutFees)
{
    EXPECT_EQ(BillingSnapshot::fromMap(visitorBill()).kind(), u"visitor"_s);
}

// Most cases break one thing in a valid bill. Those named with before or wins break two, and the
// message shows which check comes first. The order matters to whoever reads the message: a bill of
// unknown version is called unsupported, not blamed for a test line whose format may be different
// there.
TEST(BillingSnapshotTest, RefusesBrokenBillsWithTheFirstFailingCheck)
{
    // One valid line worth 25000 paise. The consultation case that uses it has sums that add up,
    // 20000 + 25000 = 45000, so it is refused only because a consultation may not carry tests.
    const ValueList cbc = {testLine(u"CBC"_s, 250)};
    // Amounts must be whole, not negative and below 2^53, so 9007199254740992 is refused as an
    // integer and as a double. Many amount cases also upset the total, for example a charge of -1
    // against a total of 20000, and still report the invalid amount because that check comes
    // earlier. The inconsistent cases adjust the total where needed, so that the rule they are
    // named after is the one that fails.
    const struct
    {
        const char *name;
        // A Value and not a map, so that null and a list can be tried as whole bills.
        Value bill;
        const char *error;
    } cases[] = {
        // Format.
        {"null", Value(), kUnsupported},
        {"list", Value(ValueList {}), kUnsupported},
        {"version 2", with(consultationBill(), {{u"version"_s, 2}}), kUnsupported},
        {"version text", with(consultationBill(), {{u"version"_s, u"1"_s}}), kUnsupported},
        {"no version", without(consultationBill(), u"version"), kUnsupported},
        {"currency", with(consultationBill(), {{u"currency"_s, u"inr"_s}}), kUnsupported},
        {"kind", with(consultationBill(), {{u"kind"_s, u"pharmacy"_s}}), kUnsupported},
        {"isFollowUp text", with(consultationBill(), {{u"isFollowUp"_s, u"false"_s}}),
         kUnsupported},
        {"isFollowUp number", with(consultationBill(), {{u"isFollowUp"_s, 0}}), kUnsupported},
        {"tests map", with(consultationBill(), {{u"tests"_s, ValueMap {}}}), kUnsupported},
        {"no tests", without(consultationBill(), u"tests"), kUnsupported},
        {"no followUpDays", without(consultationBill(), u"followUpDays"), kUnsupported},
        {"null followUpDays", with(consultationBill(), {{u"followUpDays"_s, Value()}}),
         kUnsupported},
        {"format before lines",
         with(diagnosticBill(), {{u"version"_s, 2}, {u"tests"_s, ValueList {Value(5)}}}),
         kUnsupported},
        // Test lines.
        {"line not a map", with(diagnosticBill(), {{u"tests"_s, ValueList {Value(5)}}}), kTestLine},
        {"blank name", with(diagnosticBill(), {{u"tests"_s, ValueList {testLine(u" \t"_s, 250)}}}),
         kTestLine},
        {"name number", with(diagnosticBill(), {{u"tests"_s, ValueList {testLine(7, 250)}}}),
         kTestLine},
        {"price text",
         with(diagnosticBill(), {{u"tests"_s, ValueList {testLine(u"CBC"_s, u"250"_s)}}}),
         "Test price must be a valid non-negative amount."},
        {"price missing",
         with(diagnosticBill(), {{u"tests"_s, ValueList {ValueMap {{u"testName"_s, u"CBC"_s}}}}}),
         "Test price must be a valid non-negative amount."},
        {"price too precise",
         with(diagnosticBill(), {{u"tests"_s, ValueList {testLine(u"CBC"_s, 10.005)}}}),
         "Test price must have at most two decimal places."},
        {"first bad line wins",
         with(diagnosticBill(),
              {{u"tests"_s, ValueList {testLine(u"CBC"_s, -1), testLine(u""_s, 1)}}}),
         "Test price must be a valid non-negative amount."},
        {"lines before amounts",
         with(diagnosticBill(),
              {{u"tests"_s, ValueList {testLine(u""_s, 1)}}, {u"totalPaise"_s, -1}}),
         kTestLine},
        // Amounts.
        {"negative", with(consultationBill(), {{u"consultationPaise"_s, -1}}), kInvalidAmount},
        {"fraction", with(consultationBill(), {{u"consultationPaise"_s, 150.5}}), kInvalidAmount},
        {"text", with(consultationBill(), {{u"baseConsultationPaise"_s, u"20000"_s}}),
         kInvalidAmount},
        {"2^53", with(consultationBill(), {{u"totalPaise"_s, qint64(9007199254740992)}}),
         kInvalidAmount},
        {"2^53 double", with(consultationBill(), {{u"totalPaise"_s, 9007199254740992.0}}),
         kInvalidAmount},
        {"nan", with(consultationBill(), {{u"diagnosticPaise"_s, std::nan("")}}), kInvalidAmount},
        {"no total", without(consultationBill(), u"totalPaise"), kInvalidAmount},
        // Consistency.
        {"total mismatch", with(consultationBill(), {{u"totalPaise"_s, 20001}}), kInconsistent},
        {"charge differs from base",
         with(consultationBill(), {{u"consultationPaise"_s, 15000}, {u"totalPaise"_s, 15000}}),
         kInconsistent},
        {"follow-up charged",
         with(followUpBill(), {{u"consultationPaise"_s, 20000}, {u"totalPaise"_s, 20000}}),
         kInconsistent},
        {"consultation with tests",
         with(consultationBill(),
              {{u"tests"_s, cbc}, {u"diagnosticPaise"_s, 25000}, {u"totalPaise"_s, 45000}}),
         kInconsistent},
        {"diagnostic with consultation",
         with(diagnosticBill(), {{u"consultationPaise"_s, 100}, {u"totalPaise"_s, 35050}}),
         kInconsistent},
        {"diagnostic sum mismatch",
         with(diagnosticBill(), {{u"diagnosticPaise"_s, 34900}, {u"totalPaise"_s, 34900}}),
         kInconsistent},
        {"diagnostic without tests",
         with(diagnosticBill(),
              {{u"tests"_s, ValueList {}}, {u"diagnosticPaise"_s, 0}, {u"totalPaise"_s, 0}}),
         kInconsistent},
        {"diagnostic follow-up",
         with(diagnosticBill(),
              {{u"isFollowUp"_s, true},
               {u"followUpDays"_s, 7},
               {u"followUpAnchorDate"_s, u"2024-05-01"_s}}),
         kInconsistent},
        {"consistency before anchor",
         with(consultationBill(),
              {{u"totalPaise"_s, 1}, {u"followUpAnchorDate"_s, u"2024-02-30"_s}}),
         kInconsistent},
        // Anchor date.
        {"rolled-over date", with(followUpBill(), {{u"followUpAnchorDate"_s, u"2024-02-30"_s}}),
         kBadAnchor},
        {"not a leap year", with(followUpBill(), {{u"followUpAnchorDate"_s, u"2023-02-29"_s}}),
         kBadAnchor},
        {"unpadded month", with(followUpBill(), {{u"followUpAnchorDate"_s, u"2024-5-01"_s}}),
         kBadAnchor},
        {"with time", with(followUpBill(), {{u"followUpAnchorDate"_s, u"2024-05-01T00:00:00"_s}}),
         kBadAnchor},
        {"Devanagari digits", with(followUpBill(), {{u"followUpAnchorDate"_s, u"२०२४-०५-०१"_s}}),
         kBadAnchor},
        {"anchor number", with(followUpBill(), {{u"followUpAnchorDate"_s, 20240501}}), kBadAnchor},
        {"anchor before days",
         with(followUpBill(),
              {{u"followUpAnchorDate"_s, u"2024-13-01"_s}, {u"followUpDays"_s, 36501}}),
         kBadAnchor},
        // Follow-up days.
        {"days too many", with(consultationBill(), {{u"followUpDays"_s, 36501}}), kBadDays},
        {"days fraction", with(consultationBill(), {{u"followUpDays"_s, 7.5}}), kBadDays},
        {"days text", with(consultationBill(), {{u"followUpDays"_s, u"7"_s}}), kBadDays},
        {"days negative", with(consultationBill(), {{u"followUpDays"_s, -1}}), kBadDays},
        {"days before visitor", with(visitorBill(), {{u"followUpDays"_s, u"7"_s}}), kBadDays},
        // Visitor meetings.
        {"visitor days", with(visitorBill(), {{u"followUpDays"_s, 7}}), kVisitorFees},
        {"visitor fee",
         with(visitorBill(),
              {{u"baseConsultationPaise"_s, 100},
               {u"consultationPaise"_s, 100},
               {u"totalPaise"_s, 100}}),
         kVisitorFees},
        {"visitor anchor", with(visitorBill(), {{u"followUpAnchorDate"_s, u"2024-05-01"_s}}),
         kVisitorFees},
        {"visitor follow-up",
         with(visitorBill(),
              {{u"isFollowUp"_s, true},
               {u"followUpDays"_s, 7},
               {u"followUpAnchorDate"_s, u"2024-05-01"_s}}),
         kVisitorFees},
        // Follow-up eligibility.
        {"follow-up without anchor", without(followUpBill(), u"followUpAnchorDate"),
         kNoEligibility},
        {"follow-up null anchor", with(followUpBill(), {{u"followUpAnchorDate"_s, Value()}}),
         kNoEligibility},
        {"follow-up zero days", with(followUpBill(), {{u"followUpDays"_s, 0}}), kNoEligibility},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda delays the call, so that the exception is thrown inside thrownMessage, where
        // its text can be taken and compared.
        EXPECT_EQ(thrownMessage<StateError>([&] { BillingSnapshot::fromMap(c.bill); }), c.error);
    }
}

// Each line is 9007199254740900 paise, still below 2^53, so no single price is refused. The 1100
// lines come to about 9.9e18, above the signed 64-bit maximum of about 9.22e18. The sum must be
// caught before it overflows, as signed overflow is undefined in C++.
TEST(BillingSnapshotTest, HugeLineSumsAreInconsistentWithoutOverflow)
{
    // 1100 lines at the largest price add up past the 64-bit range.
    ValueList lines(1100, testLine(u"MRI"_s, qint64(90071992547409)));
    // The diagnostic amount and the total are both the largest amount allowed and agree with each
    // other, which leaves the sum of the lines as the only thing that can fail.
    const ValueMap bill = with(diagnosticBill(),
                               {{u"tests"_s, lines},
                                {u"diagnosticPaise"_s, kMaxMoneyPaise},
                                {u"totalPaise"_s, kMaxMoneyPaise}});
    EXPECT_EQ(thrownMessage<StateError>([&] { BillingSnapshot::fromMap(bill); }), kInconsistent);
}

// A bill that is read and written again must not change. Key order is checked through keys(), and
// the content through the comparison of whole maps.
TEST(BillingSnapshotTest, ToMapWritesTheStoredFormInOrder)
{
    const ValueMap map = BillingSnapshot::fromMap(followUpBill()).toMap();
    const std::vector<QString> keys = {u"version"_s,
                                       u"currency"_s,
                                       u"kind"_s,
                                       u"baseConsultationPaise"_s,
                                       u"consultationPaise"_s,
                                       u"diagnosticPaise"_s,
                                       u"totalPaise"_s,
                                       u"isFollowUp"_s,
                                       u"followUpDays"_s,
                                       u"followUpAnchorDate"_s,
                                       u"tests"_s};
    EXPECT_EQ(map.keys(), keys);
    EXPECT_EQ(Value(map), Value(followUpBill()));

    const ValueMap plain = BillingSnapshot::fromMap(consultationBill()).toMap();
    // A bill without an anchor date is written without the key, not with a null in its place,
    // although reading accepts both.
    EXPECT_FALSE(plain.contains(u"followUpAnchorDate"));
    EXPECT_EQ(Value(plain), Value(consultationBill()));

    const ValueMap diagnostic = BillingSnapshot::fromMap(diagnosticBill()).toMap();
    // The trimmed names are what gets written, so this bill cannot be compared with
    // diagnosticBill(), which still has the spaces around CBC.
    EXPECT_EQ(diagnostic[u"tests"],
              Value(ValueList {testLine(u"CBC"_s, 250), testLine(u"ESR"_s, 99.5)}));
    // Once trimmed, the form is stable: a second round of reading and writing gives the same map.
    EXPECT_EQ(Value(BillingSnapshot::fromMap(diagnostic).toMap()), Value(diagnostic));
}

// The profile's fee is in rupees and is held in paise, so 250.5 becomes 25050 and goes back out as
// 250.5. Days stored as null are read as 0, which is no error.
TEST(BillingSettingsTest, FromMapReadsTheProfile)
{
    const BillingSettings clinic = BillingSettings::fromMap(ValueMap {
        {u"category"_s, u"Clinic"_s}, {u"consultationFee"_s, 250.5}, {u"followUpDays"_s, 7}});
    EXPECT_EQ(clinic.consultationFeePaise(), 25050);
    EXPECT_EQ(clinic.followUpDays(), 7);
    EXPECT_EQ(clinic.consultationFee(), Value(250.5));

    // This profile has no category either, and its fee is still read, so a missing category does
    // not count as a visitor workflow.
    const BillingSettings noDays = BillingSettings::fromMap(
        ValueMap {{u"consultationFee"_s, 300}, {u"followUpDays"_s, Value()}});
    EXPECT_EQ(noDays.consultationFeePaise(), 30000);
    EXPECT_EQ(noDays.followUpDays(), 0);
    EXPECT_EQ(noDays.consultationFee(), Value(300));
}

// For these categories the fee and the days are not read at all: a fee stored as text and a
// negative number of days would otherwise be refused, but here both give 0. The spaces around
// office show that the category is trimmed before it is compared.
TEST(BillingSettingsTest, VisitorWorkflowCategoriesHaveNoFees)
{
    for (const QString &category : {u"Politician"_s, u" office "_s}) {
        SCOPED_TRACE(category.toStdString());
        const BillingSettings settings = BillingSettings::fromMap(ValueMap {
            {u"category"_s, category}, {u"consultationFee"_s, u"500"_s}, {u"followUpDays"_s, -4}});
        EXPECT_EQ(settings.consultationFeePaise(), 0);
        EXPECT_EQ(settings.followUpDays(), 0);
    }
}

// Outside the visitor categories a fee is required and must be a number; a fee stored as text is
// not converted. A profile that is no map gets the same message as one without a fee, because no
// fee can be found in it. Days may be absent, but if present they must be a whole number up to
// 36500.
TEST(BillingSettingsTest, FromMapFailures)
{
    const struct
    {
        const char *name;
        Value profile;
        const char *error;
    } cases[] = {
        {"no fee", ValueMap {{u"category"_s, u"Clinic"_s}},
         "Consultation fee must be a valid non-negative amount."},
        {"fee text", ValueMap {{u"consultationFee"_s, u"200"_s}},
         "Consultation fee must be a valid non-negative amount."},
        {"fee too precise", ValueMap {{u"category"_s, u"Salon"_s}, {u"consultationFee"_s, 1.234}},
         "Consultation fee must have at most two decimal places."},
        {"not a map", Value(u"Clinic"_s), "Consultation fee must be a valid non-negative amount."},
        {"days text", ValueMap {{u"consultationFee"_s, 200}, {u"followUpDays"_s, u"7"_s}},
         kBadDays},
        {"days too many", ValueMap {{u"consultationFee"_s, 200}, {u"followUpDays"_s, 36501}},
         kBadDays},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<StateError>([&] { BillingSettings::fromMap(c.profile); }), c.error);
    }
}

// Typed texts may have spaces around them, and both are parsed into numbers before they are
// stored. The fee is kept in rupees in the stored map, so 250.5 stays 250.5.
TEST(BillingSettingsTest, FromInputsBuildsTheStoredFields)
{
    const BillingSettings settings = BillingSettings::fromInputs(u" 250.5 "_s, u" 7 "_s);
    EXPECT_EQ(Value(settings.toMap()),
              Value(ValueMap {{u"consultationFee"_s, 250.5}, {u"followUpDays"_s, 7}}));
    // The map holds these two fields and nothing else, in this order, so storing the settings
    // carries no other profile field along.
    EXPECT_EQ(settings.toMap().keys(),
              (std::vector<QString> {u"consultationFee"_s, u"followUpDays"_s}));

    // Trailing zeros are dropped, since 150.00 is 15000 paise and so 150 rupees. 36500 is the
    // highest number of days allowed and must still pass.
    const BillingSettings whole = BillingSettings::fromInputs(u"150.00"_s, u"36500"_s);
    EXPECT_EQ(Value(whole.toMap()),
              Value(ValueMap {{u"consultationFee"_s, 150}, {u"followUpDays"_s, 36500}}));
}

// The case with abc and no days reports the days, so their pattern is checked first; abc with
// 36501 reports the fee, so the range of the days comes last. The fee 90071992547410 has a valid
// form, but in paise it is 9007199254741000, above 2^53, and so it is refused by the amount check.
// Twenty nines match the pattern of the days and do not fit in 64 bits, yet must end in the range
// message and not wrap around.
TEST(BillingSettingsTest, FromInputsChecksDaysPatternThenFeeThenDaysRange)
{
    // Used for text that is not made of plain ASCII digits: empty, signed, with a decimal point,
    // or the Devanagari seven. A number that is merely too large gets kBadDays instead.
    constexpr const char *kDaysPattern = "Enter a non-negative whole number of follow-up days.";
    constexpr const char *kFeeText
        = "Consultation fee must be a non-negative amount with up to two decimals.";
    const struct
    {
        // The inputs are kept as UTF-8 literals and turned into QString at the call, which also
        // carries the Devanagari digit over unchanged.
        const char *fee;
        const char *days;
        const char *error;
    } cases[] = {
        {"250", "", kDaysPattern},
        {"abc", "", kDaysPattern},
        {"250", "-1", kDaysPattern},
        {"250", "7.0", kDaysPattern},
        {"250", "७", kDaysPattern},
        {"abc", "36501", kFeeText},
        {"90071992547410", "7", "Consultation fee must have at most two decimal places."},
        {"250", "36501", kBadDays},
        {"250", "99999999999999999999", kBadDays},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fee) + " / " + c.days);
        EXPECT_EQ(thrownMessage<StateError>([&] {
                      BillingSettings::fromInputs(QString::fromUtf8(c.fee),
                                                  QString::fromUtf8(c.days));
                  }),
                  c.error);
    }
}

// The words are found inside a longer name and in any case, as City LAB shows. General medical
// names such as Clinic, Hospital and Medical do not count, and neither does an empty category.
TEST(BillingCategoryTest, DiagnosticCategoriesByTheirWords)
{
    const struct
    {
        QString category;
        bool diagnostic;
    } cases[] = {
        {u"Pathology"_s, true},         {u"Sonography"_s, true}, {u"City LAB"_s, true},
        {u"Diagnostic Centre"_s, true}, {u"Clinic"_s, false},    {u"Hospital"_s, false},
        {u"Medical"_s, false},          {u""_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        EXPECT_EQ(isDiagnosticCategory(c.category), c.diagnostic);
    }
}

} // namespace
} // namespace parvelo::billing_test
