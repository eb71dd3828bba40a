/*
 * Drives buildCombinedTokenReceipt, which combines a token map, a payment summary and a date into
 * a printable document or refuses with a PrintDocumentException. The fixtures start from one
 * ordinary walk-in token and its bill, and the cases change a few fields of them. A readable bill
 * must agree with the summary's bill total when there is one, so the two amounts have to be chosen
 * together. The results are read back as paragraphs, entry type, test lines and single getters.
 */
#include "models/payments/combined_token_receipt.h"

#include "models/printing/print_result.h"
#include "support/fixtures/document_builders.h"
#include "support/print_paragraph_listing.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::combined_token_receipt_test {
namespace {

using test::lineListing;
using test::printParagraphListing;
using test::thrownMessage;
using test::with;
using test::without;
using Paragraphs = std::vector<PrintParagraph>;

// The four refusals, in the order in which the builder checks for them. Their texts are compared
// in full, which shows which check stopped the receipt.
constexpr const char *kFeeFirst = "पहले मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।";
constexpr const char *kVisitor = "विजिटर की पर्ची उसके विजिटर विकल्प से प्रिंट करें।";
constexpr const char *kUnverifiedBill = "सहेजे गए बिल की पुष्टि नहीं हुई। भुगतान विवरण दोबारा खोलें।";
constexpr const char *kMismatch = "टोकन और भुगतान का बिल मेल नहीं खाता। विवरण दोबारा खोलें।";
const QString kDate = u"2026-01-05"_s;

PrintParagraph text(const char *utf8, double size = 11, bool bold = false)
{
    return PrintParagraph(QString::fromUtf8(utf8), {.size = size, .bold = bold});
}

PrintParagraph bold(const char *utf8, double size = 11)
{
    return text(utf8, size, true);
}

// Base fee, charged fee and total are all `paise` and the diagnostic part is 0, so the bill adds
// up for any amount passed in. The default of 30000 paise prints as Rs. 300.00.
ValueMap consultationBill(qint64 paise = 30000, int followUpDays = 7)
{
    return {
        {u"version"_s, 1},
        {u"currency"_s, u"INR"_s},
        {u"kind"_s, u"consultation"_s},
        {u"baseConsultationPaise"_s, paise},
        {u"consultationPaise"_s, paise},
        {u"diagnosticPaise"_s, 0},
        {u"totalPaise"_s, paise},
        {u"isFollowUp"_s, false},
        {u"followUpDays"_s, followUpDays},
        {u"tests"_s, ValueList {}},
    };
}

// The base fee stays at 30000 while the charged fee and the total drop to 0, so a summary used
// with this bill must also carry 0. The anchor date lies six days before kDate, within the seven
// follow-up days.
ValueMap followUpBill()
{
    return with(consultationBill(),
                {{u"isFollowUp"_s, true},
                 {u"consultationPaise"_s, 0},
                 {u"totalPaise"_s, 0},
                 {u"followUpAnchorDate"_s, u"2025-12-30"_s}});
}

// Test prices are in rupees but the totals are in paise: 450.5 + 300 = 750.5 rupees, or 75050
// paise.
ValueMap diagnosticBill()
{
    return {
        {u"version"_s, 1},
        {u"currency"_s, u"INR"_s},
        {u"kind"_s, u"diagnostic"_s},
        {u"baseConsultationPaise"_s, 0},
        {u"consultationPaise"_s, 0},
        {u"diagnosticPaise"_s, 75050},
        {u"totalPaise"_s, 75050},
        {u"isFollowUp"_s, false},
        {u"followUpDays"_s, 0},
        {u"tests"_s,
         ValueList {
             ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 450.5}},
             ValueMap {{u"testName"_s, u"LFT"_s}, {u"price"_s, 300}},
         }},
    };
}

// Fails BillingSnapshot::fromMap: no version, currency or amounts.
ValueMap unreadableBill()
{
    // Kind and follow-up flag are kept on purpose: they let the tests see which values are still
    // taken from a bill that cannot be read as a whole.
    return {{u"kind"_s, u"consultation"_s}, {u"isFollowUp"_s, true}};
}

// The token number is the same 12 that most callers also pass as an argument.
ValueMap walkInToken(const ValueMap &bill = consultationBill())
{
    return {
        {u"tokenNumber"_s, 12},
        {u"businessName"_s, u"City Clinic"_s},
        {u"ownerName"_s, u"Dr. Meera Rao"_s},
        {u"customerName"_s, u"Asha Devi"_s},
        {u"customerPhone"_s, u"9876543210"_s},
        {u"category"_s, u"Clinic"_s},
        {u"status"_s, u"waiting"_s},
        {u"billing"_s, bill},
    };
}

// An online booking whose fee the counter has confirmed, so it prints.
ValueMap onlineBooking(std::initializer_list<ValueMap::Entry> changes = {})
{
    // `changes` go on last, so a case can take back either of the two flags set here.
    return with(
        with(walkInToken(), {{u"bookedByCustomer"_s, true}, {u"consultationFeeFinalized"_s, true}}),
        changes);
}

// Received amount and cash amount both equal the billed amount, so the bill is fully paid by one
// method.
TokenPaymentSummary paidInCash(qint64 paise)
{
    return TokenPaymentSummary(
        paise, true,
        PaymentTotals {.revision = 1, .receivedPaise = paise, .cashReceivedPaise = paise}, true);
}

// As a macro, this makes a failure name the line of the calling test instead of a line in a shared
// helper.
#define EXPECT_PARAGRAPHS(actual, expected) \
    EXPECT_EQ(printParagraphListing(actual), printParagraphListing(expected))

TEST(CombinedTokenReceiptTest, AConsultationPaidInCash)
{
    // The added fields probe the reading of vitals: " Male " is trimmed, while a blank blood
    // pressure and a boolean pulse give no line at all, as the expected paragraphs show.
    const ValueMap token = with(walkInToken(),
                                {{u"age"_s, 34},
                                 {u"gender"_s, u" Male "_s},
                                 {u"weight"_s, 70.5},
                                 {u"bp"_s, u"  "_s},
                                 {u"pulse"_s, true}});
    const TokenPrintDocument document
        = buildCombinedTokenReceipt(kDate, paidInCash(30000), token, 12);

    EXPECT_PARAGRAPHS(document.paragraphs(true),
                      (Paragraphs {
                          bold("City Clinic", 13),
                          text("Dr. Meera Rao"),
                          bold("PATIENT NAME: Asha Devi"),
                          text("MOBILE: 9876543210"),
                          text("AGE / SEX: 34 / Male"),
                          text("WEIGHT: 70.5 KG"),
                          text("ENTRY TYPE: WALK-IN ENTRY"),
                          text("DATE: 2026-01-05"),
                          bold("CONSULTATION FEE: Rs. 300.00 RECEIVED"),
                          bold("METHOD: CASH"),
                      }));
    // The 7 days come from the bill's followUpDays. Where no bill can be read, the whole validity
    // sentence is left out, as the next test shows.
    EXPECT_PARAGRAPHS(document.footerParagraphs(true),
                      (Paragraphs {
                          text("This prescription is valid for 7 days. This prescription is not "
                               "valid for medico-legal cases.",
                               9),
                          bold("TOKEN NO: 12", 10),
                          text("POWERED BY PARVELO", 8),
                      }));
    EXPECT_TRUE(document.isConsultationReceipt());
    EXPECT_FALSE(document.isPrescription());
    EXPECT_EQ(document.prescriptionValidityDays(), Value(7));
}

TEST(CombinedTokenReceiptTest, AnUnreadableBillPrintsWithoutBillDataWhenTotalsAreUnverified)
{
    // The token also carries its own follow-up flag and test list, and neither may print. An
    // unreadable bill still counts as a bill, so the builder does not fall back to these older
    // fields.
    const ValueMap token
        = with(walkInToken(unreadableBill()),
               {{u"isFollowUp"_s, true},
                {u"tests"_s, ValueList {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 250}}}}});
    const TokenPrintDocument document
        = buildCombinedTokenReceipt(kDate, TokenPaymentSummary::unavailable(30000), token, 12);

    // The billed Rs. 300.00 can only come from the summary here, since the bill holds no amounts.
    EXPECT_PARAGRAPHS(document.paragraphs(true),
                      (Paragraphs {
                          bold("City Clinic", 13),
                          text("Dr. Meera Rao"),
                          bold("PATIENT NAME: Asha Devi"),
                          text("MOBILE: 9876543210"),
                          text("ENTRY TYPE: WALK-IN ENTRY"),
                          text("DATE: 2026-01-05"),
                          bold("BILLED: Rs. 300.00"),
                          bold("PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"),
                      }));
    EXPECT_PARAGRAPHS(document.footerParagraphs(true),
                      (Paragraphs {bold("TOKEN NO: 12", 10), text("POWERED BY PARVELO", 8)}));
    // The unreadable bill does name its kind as consultation, but that is not enough to make this
    // a consultation receipt.
    EXPECT_FALSE(document.isConsultationReceipt());
}

TEST(CombinedTokenReceiptTest, RefusesInTheOrderOfItsChecks)
{
    // Both summaries bill 50000 paise against the 30000 in the default bill, so an otherwise
    // printable token is refused as a mismatch with either of them.
    const TokenPaymentSummary verified = paidInCash(50000);
    const TokenPaymentSummary unverified = TokenPaymentSummary::unavailable(50000);
    // An online booking whose fee still waits, of a visitor workflow, whose bill disagrees with
    // the verified summary: every check below would refuse it.
    const ValueMap everything = with(
        onlineBooking(), {{u"consultationFeeFinalized"_s, false}, {u"workflow"_s, u"visitor"_s}});
    // Cases are combined so that a later check would also refuse, which proves the order. The
    // visitor cases use an unreadable bill beside verified totals, yet get the visitor message, so
    // category and bill kind are looked at before the bill is read as a whole. The category is
    // trimmed and compared without case, as " politician " shows. An empty bill map is unreadable,
    // while a token with no billing key simply prints. A pathology lab is exempt from the fee
    // confirmation.
    const struct
    {
        const char *name;
        ValueMap token;
        TokenPaymentSummary summary;
        const char *error;
    } cases[] = {
        {"fee confirmation first", everything, verified, kFeeFirst},
        {"then the visitor workflow", with(everything, {{u"consultationFeeFinalized"_s, true}}),
         verified, kVisitor},
        {"office category", with(walkInToken(unreadableBill()), {{u"category"_s, u"Office"_s}}),
         verified, kVisitor},
        {"politician category in any case",
         with(walkInToken(unreadableBill()), {{u"category"_s, u" politician "_s}}), verified,
         kVisitor},
        {"visitor bill", walkInToken(with(unreadableBill(), {{u"kind"_s, u"visitor"_s}})), verified,
         kVisitor},
        {"then an unreadable bill beside verified totals", walkInToken(unreadableBill()), verified,
         kUnverifiedBill},
        {"an empty bill is unreadable", walkInToken(ValueMap {}), verified, kUnverifiedBill},
        {"an unreadable bill without totals prints", walkInToken(unreadableBill()), unverified,
         nullptr},
        {"then a bill that disagrees", walkInToken(), verified, kMismatch},
        {"disagreeing with an unverified summary too", walkInToken(), unverified, kMismatch},
        {"a summary without a bill total is not compared", walkInToken(),
         TokenPaymentSummary::unavailable(50000, false), nullptr},
        {"a matching bill", walkInToken(), paidInCash(30000), nullptr},
        {"a matching test bill", walkInToken(diagnosticBill()), paidInCash(75050), nullptr},
        {"no bill at all", without(walkInToken(), u"billing"), verified, nullptr},
        {"an unconfirmed fee of a pathology lab prints",
         with(onlineBooking(),
              {{u"consultationFeeFinalized"_s, false}, {u"category"_s, u"Pathology"_s}}),
         paidInCash(30000), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the message counts, so the built document is dropped. A case with a null error
        // expects the marker for nothing thrown.
        EXPECT_EQ(thrownMessage<PrintDocumentException>(
                      [&] { buildCombinedTokenReceipt(kDate, c.summary, c.token, 12); }),
                  c.error ? QString::fromUtf8(c.error) : test::kNothingThrown);
    }

    // A null bill is a bill that cannot be read, not a missing one.
    ValueMap nullBill = walkInToken();
    // The key stays in the map with a null value, unlike after without(), which gives a token that
    // prints.
    nullBill.insert(u"billing"_s, Value());
    EXPECT_EQ(thrownMessage<PrintDocumentException>(
                  [&] { buildCombinedTokenReceipt(kDate, verified, nullBill, 12); }),
              kUnverifiedBill);
}

// Online booking wins over emergency, emergency over VIP, and walk-in is what remains. A free
// follow-up wraps the walk-in or VIP text in brackets, and a category given by the caller replaces
// the whole result, wrapper included.
TEST(CombinedTokenReceiptTest, EntryTypeFromTheTokenOrTheCaller)
{
    // billPaise has to equal the total of the case's bill, 0 for a follow-up, or the builder would
    // refuse the mismatch before an entry type exists. Flags count only as real booleans, so the
    // text "true" leaves a walk-in. The token's own isFollowUp is used only when there is no bill:
    // a readable bill overrules it and an unreadable one drops it.
    const struct
    {
        const char *name;
        ValueMap token;
        qint64 billPaise;
        std::optional<QString> category;
        const char *entryType;
    } cases[] = {
        {"walk-in", walkInToken(), 30000, std::nullopt, "WALK-IN ENTRY"},
        {"VIP", with(walkInToken(), {{u"isVip"_s, true}}), 30000, std::nullopt, "VIP ENTRY"},
        {"VIP flag as text", with(walkInToken(), {{u"isVip"_s, u"true"_s}}), 30000, std::nullopt,
         "WALK-IN ENTRY"},
        {"emergency over VIP", with(walkInToken(), {{u"isVip"_s, true}, {u"isEmergency"_s, true}}),
         30000, std::nullopt, "EMERGENCY ENTRY"},
        {"online booking over VIP", onlineBooking({{u"isVip"_s, true}}), 30000, std::nullopt,
         "ONLINE BOOKING"},
        {"online booking over emergency", onlineBooking({{u"isEmergency"_s, true}}), 30000,
         std::nullopt, "ONLINE BOOKING"},
        {"follow-up bill", walkInToken(followUpBill()), 0, std::nullopt,
         "FREE FOLLOW-UP (WALK-IN ENTRY)"},
        {"VIP follow-up", with(walkInToken(followUpBill()), {{u"isVip"_s, true}}), 0, std::nullopt,
         "FREE FOLLOW-UP (VIP ENTRY)"},
        {"the bill decides over the token's flag", with(walkInToken(), {{u"isFollowUp"_s, true}}),
         30000, std::nullopt, "WALK-IN ENTRY"},
        {"legacy follow-up without a bill",
         with(without(walkInToken(), u"billing"), {{u"isFollowUp"_s, true}}), 30000, std::nullopt,
         "FREE FOLLOW-UP (WALK-IN ENTRY)"},
        {"unreadable bill drops the follow-up",
         with(walkInToken(unreadableBill()), {{u"isFollowUp"_s, true}}), 30000, std::nullopt,
         "WALK-IN ENTRY"},
        {"the caller's category", walkInToken(followUpBill()), 0, u"VISIT TYPE X"_s,
         "VISIT TYPE X"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TokenPrintDocument document = buildCombinedTokenReceipt(
            kDate, TokenPaymentSummary::unavailable(c.billPaise), c.token, 12, c.category);
        EXPECT_EQ(document.category(), QString::fromUtf8(c.entryType));
    }
}

TEST(CombinedTokenReceiptTest, TestLinesFromTheBillOrTheLegacyList)
{
    // Eleven entries give seven lines. The first seven have a usable name, where the number 42
    // counts as text. Among these a price prints as "-" when it is text, missing, negative or,
    // like 10.005, not a whole number of paise. The last four are dropped entirely: blank name,
    // boolean name, no name, and an entry that is not a map.
    const ValueList legacy = {
        ValueMap {{u"testName"_s, u" CBC "_s}, {u"price"_s, 250}},
        ValueMap {{u"testName"_s, u"ESR"_s}, {u"price"_s, 99.5}},
        ValueMap {{u"testName"_s, 42}, {u"price"_s, 10}},
        ValueMap {{u"testName"_s, u"LFT"_s}, {u"price"_s, u"300"_s}},
        ValueMap {{u"testName"_s, u"KFT"_s}},
        ValueMap {{u"testName"_s, u"TSH"_s}, {u"price"_s, -5}},
        ValueMap {{u"testName"_s, u"HbA1c"_s}, {u"price"_s, 10.005}},
        ValueMap {{u"testName"_s, u"   "_s}, {u"price"_s, 5}},
        ValueMap {{u"testName"_s, true}, {u"price"_s, 5}},
        ValueMap {{u"price"_s, 5}},
        Value(u"CBC"_s),
    };
    const ValueMap legacyToken = with(without(walkInToken(), u"billing"), {{u"tests"_s, legacy}});
    // Without a bill total, the 0 here is not compared with bills of 30000 or 75050 paise, so one
    // summary serves every case.
    const TokenPaymentSummary summary = TokenPaymentSummary::unavailable(0, false);
    // The two sources format prices differently: the legacy list prints 99.5 as "99.50", while the
    // bill's 450.5 stays "450.5". Any bill hides the legacy list, even a consultation bill whose
    // own list of tests is empty.
    const struct
    {
        const char *name;
        ValueMap token;
        QStringList lines;
    } cases[] = {
        {"legacy list",
         legacyToken,
         {u"CBC - Rs. 250"_s, u"ESR - Rs. 99.50"_s, u"42 - Rs. 10"_s, u"LFT - Rs. -"_s,
          u"KFT - Rs. -"_s, u"TSH - Rs. -"_s, u"HbA1c - Rs. -"_s}},
        {"legacy value that is not a list", with(legacyToken, {{u"tests"_s, u"CBC"_s}}), {}},
        {"the bill's tests",
         with(walkInToken(diagnosticBill()), {{u"tests"_s, legacy}}),
         {u"CBC - Rs. 450.5"_s, u"LFT - Rs. 300"_s}},
        {"a readable bill hides the legacy list", with(walkInToken(), {{u"tests"_s, legacy}}), {}},
        {"an unreadable bill hides it too",
         with(walkInToken(unreadableBill()), {{u"tests"_s, legacy}}),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineListing(buildCombinedTokenReceipt(kDate, summary, c.token, 12).tests()),
                  lineListing(c.lines));
    }
}

TEST(CombinedTokenReceiptTest, ReadsTextsAndNumbersAndFallsBackForTheRest)
{
    // Mixes usable and unusable values: text is trimmed, and numbers become text, with 97.0
    // printed as "97". Blank text, a boolean, a map and a missing key all count as absent.
    // Business name, owner and phone then get a placeholder, while the address stays unset.
    const ValueMap token = {
        {u"businessName"_s, u"  "_s},
        {u"ownerName"_s, true},
        {u"customerName"_s, u"  Asha Devi "_s},
        {u"doctorDegree"_s, u" MBBS "_s},
        {u"doctorRegistrationNumber"_s, 1234},
        {u"age"_s, 34},
        {u"spo2"_s, 97.0},
        {u"symptoms"_s, u" cough "_s},
        {u"address"_s, ValueMap {{u"line"_s, u"x"_s}}},
    };
    const TokenPrintDocument document
        = buildCombinedTokenReceipt(kDate, TokenPaymentSummary::unavailable(0), token, 3);
    EXPECT_EQ(document.businessName(), u"Clinic"_s);
    EXPECT_EQ(document.ownerName(), u"Doctor"_s);
    EXPECT_EQ(document.customerName(), u"Asha Devi"_s);
    EXPECT_EQ(document.phone(), u"-"_s);
    EXPECT_EQ(document.doctorDegree(), u"MBBS"_s);
    EXPECT_EQ(document.doctorRegistrationNumber(), u"1234"_s);
    EXPECT_EQ(document.age(), u"34"_s);
    EXPECT_EQ(document.spo2(), u"97"_s);
    EXPECT_EQ(document.symptoms(), u"cough"_s);
    EXPECT_EQ(document.address(), std::nullopt);
    EXPECT_EQ(document.date(), kDate);
    // The number comes from the argument, since this token holds none.
    EXPECT_EQ(document.tokenNumber(), 3);
    // With no bill in the token, fee, total and validity are unset rather than zero. The summary
    // is still kept, with its amount of 0.
    EXPECT_EQ(document.fee(), std::nullopt);
    EXPECT_EQ(document.totalAmount(), std::nullopt);
    EXPECT_TRUE(document.prescriptionValidityDays().isNull());
    // Stops the test here if there is no summary, because the next line dereferences it.
    ASSERT_TRUE(document.paymentSummary());
    EXPECT_EQ(document.paymentSummary()->amountPaise(), 0);
}

} // namespace
} // namespace parvelo::combined_token_receipt_test

#undef EXPECT_PARAGRAPHS
