/*
 * Checks how TokenPrintDocument turns one Fields record into paragraphs for a narrow roll
 * (argument true) and for an A4 sheet (argument false). A test starts from baseFields(), alters it
 * through changed(), and compares the document's body and footer with lists put together from
 * text(), bold(), row() and the rollBody() and a4Body() templates. Comparison goes through printed
 * listings of both sides, so size, weight, alignment and cell layout can be spelled out in the
 * expected value. The table tests set SCOPED_TRACE per case, which is what names the failing
 * entry. The later tests cover reading of validity days and the size limits of the body.
 */
#include "models/payments/token_print_document.h"

#include "models/printing/print_result.h"
#include "support/print_paragraph_listing.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::token_print_document_test {
namespace {

using test::lineListing;
using test::printParagraphListing;
using test::thrownMessage;
using Fields = TokenPrintDocument::Fields;
using Paragraphs = std::vector<PrintParagraph>;

// The same message is expected for too many medicines, too many tests and too much text, so it
// doesn't tell the caller which limit was passed.
constexpr const char *kTooLarge = "पर्ची बहुत बड़ी है। कम विवरण के साथ फिर प्रयास करें।";
// The roll prints this notice in English and A4 prints it in Hindi. On both it is the last body
// paragraph at 9 pt, and it goes with a prescription: the slip with nothing but blank medicine
// lines has none.
constexpr const char *kRollPharmacy
    = "For the pharmacy: dispense only the quantities prescribed by "
      "the doctor. Do not dispense more than prescribed.";
constexpr const char *kA4Pharmacy = "मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी "
                                    "गई मात्रा में ही दें। निर्धारित मात्रा से अधिक न दें।";
// Stands alone in the footer when there is no usable day count. With one, the same sentence
// follows the validity sentence inside a single paragraph, so the combined texts below repeat it
// instead of using this constant.
constexpr const char *kRollMedicoLegal = "This prescription is not valid for medico-legal cases.";
constexpr const char *kA4MedicoLegal = "यह पर्चा मेडिको लीगल केस के लिये मान्य नहीं है।";

// The defaults are the plain body style, so an expected paragraph names a size or alignment just
// where it differs. fromUtf8 is needed because the Hindi literals are UTF-8 bytes.
PrintParagraph text(const char *utf8, double size = 11, bool bold = false,
                    PrintAlign align = PrintAlign::left)
{
    return PrintParagraph(QString::fromUtf8(utf8), {.size = size, .bold = bold, .align = align});
}

PrintParagraph bold(const char *utf8, double size = 11)
{
    return text(utf8, size, true);
}

// Leaving out the flexes expects a row without explicit column shares, which is not the same as
// equal shares written out. The header with a registration number is the row that passes them, as
// 3 to 2.
PrintParagraph row(std::vector<PrintParagraph> cells,
                   std::optional<std::vector<int>> flexes = std::nullopt)
{
    return PrintParagraph::row(std::move(cells), std::move(flexes));
}

// A row of plain 11 pt cells, as the A4 patient block sets them.
PrintParagraph plainRow(std::initializer_list<const char *> cells)
{
    std::vector<PrintParagraph> paragraphs;
    for (const char *cell : cells)
        paragraphs.push_back(text(cell));
    return row(std::move(paragraphs));
}

// Joins the parts in order. An empty part adds nothing, which lets rollBody() and a4Body() serve
// for the bare slip as well.
Paragraphs concat(std::initializer_list<Paragraphs> parts)
{
    Paragraphs all;
    for (const Paragraphs &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The smallest slip used here: clinic, doctor, patient, phone, entry type, date and token number,
// with the optional patient fields empty. Members left out of the list, such as fee, medicines,
// tests and the payment summary, take their default values, so a test that needs one has to set
// it.
Fields baseFields()
{
    return {
        .businessName = u"City Clinic"_s,
        .ownerName = u"Dr. Meera Rao"_s,
        .customerName = u"Asha Devi"_s,
        .phone = u"9876543210"_s,
        .category = u"WALK-IN ENTRY"_s,
        .date = u"2026-01-05"_s,
        .tokenNumber = 7,
        .prescriptionValidityDays = {},
        .doctorDegree = {},
        .doctorRegistrationNumber = {},
        .age = {},
        .gender = {},
        .weight = {},
        .bp = {},
        .address = {},
        .pulse = {},
        .spo2 = {},
        .bloodSugar = {},
        .rbs = {},
    };
}

// Works on a fresh copy for every call, so a field set by one table case can't leak into the next.
Fields changed(const std::function<void(Fields &)> &change)
{
    Fields fields = baseFields();
    change(fields);
    return fields;
}

// The body of baseFields() on the roll, with `middle` between the mobile and the entry type
// and `tail` after the date.
Paragraphs rollBody(const Paragraphs &middle = {}, const Paragraphs &tail = {})
{
    return concat({
        {bold("City Clinic", 13), text("Dr. Meera Rao"), bold("PATIENT NAME: Asha Devi"),
         text("MOBILE: 9876543210")},
        middle,
        {text("ENTRY TYPE: WALK-IN ENTRY"), text("DATE: 2026-01-05")},
        tail,
    });
}

// A4 differs from the roll in more than size: name and mobile share a row, entry type and date
// share another, and a 24 pt Rx heading closes the patient block. The heading is expected even
// when nothing is prescribed, and `tail` comes below it.
Paragraphs a4Body(const Paragraphs &middle = {}, const Paragraphs &tail = {})
{
    return concat({
        {bold("City Clinic", 18), text("Dr. Meera Rao"),
         row({bold("PATIENT NAME: Asha Devi"), text("MOBILE: 9876543210")})},
        middle,
        {plainRow({"ENTRY TYPE: WALK-IN ENTRY", "DATE: 2026-01-05"}), bold("Rx", 24)},
        tail,
    });
}

// A macro keeps the failure at the line of the calling test, which a helper function would replace
// with its own. A braced list given as `expected` needs parentheses around it, because the
// preprocessor splits arguments at commas inside braces.
#define EXPECT_PARAGRAPHS(actual, expected) \
    EXPECT_EQ(printParagraphListing(actual), printParagraphListing(expected))

// With no optional data the validity paragraph is absent and the footer holds two paragraphs.
// Their texts match on both papers; the closing line is 8 pt on the roll and 7 pt on A4.
TEST(TokenPrintDocumentTest, ABareTokenSlip)
{
    const TokenPrintDocument document(baseFields());
    EXPECT_PARAGRAPHS(document.paragraphs(true), rollBody());
    EXPECT_PARAGRAPHS(document.footerParagraphs(true),
                      (Paragraphs {bold("TOKEN NO: 7", 10), text("POWERED BY PARVELO", 8)}));
    EXPECT_PARAGRAPHS(document.paragraphs(false), a4Body());
    EXPECT_PARAGRAPHS(document.footerParagraphs(false),
                      (Paragraphs {bold("TOKEN NO: 7", 10), text("POWERED BY PARVELO", 7)}));
    EXPECT_FALSE(document.showPrescription());
    EXPECT_TRUE(document.paymentReceiptLines().isEmpty());
}

// Fills the optional fields together to fix their order and trimming. The padded degree,
// registration number, address, pulse, SpO2 and RBS print without their outer blanks. Fee 300 and
// total 550 are both set, and with a test on the slip it is the total that prints.
TEST(TokenPrintDocumentTest, AFullPrescriptionOnTheRollAndOnA4)
{
    const TokenPrintDocument document(changed([](Fields &f) {
        f.isPrescription = true;
        f.prescriptionValidityDays = u"15"_s;
        f.doctorDegree = u" MBBS, MD "_s;
        f.doctorRegistrationNumber = u" MP-1234 "_s;
        f.age = u"45"_s;
        f.gender = u"Female"_s;
        f.weight = u"62"_s;
        f.bp = u"120/80"_s;
        f.address = u"  Ward 5, Bassi "_s;
        f.pulse = u" 72 "_s;
        f.spo2 = u" 98 "_s;
        f.bloodSugar = u"110"_s;
        f.rbs = u" 140 "_s;
        f.fee = u"300"_s;
        f.symptoms = u" fever "_s;
        f.totalAmount = u"550"_s;
        f.medicines = {u"Paracetamol 500 mg"_s, QString()};
        f.tests = {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 250}}};
    }));
    // The degree has a paragraph of its own under the doctor's name, and it is left out when
    // empty, as in the bare slip.
    const Paragraphs header = {text("Dr. Meera Rao"), text("MBBS, MD")};
    // Shared by both papers, since the treatment part doesn't depend on width. Symptoms keep their
    // stored blanks: the label ends in one blank and " fever " brings another, hence the two after
    // the colon. The empty second medicine still takes the number 2, so numbering follows the
    // position in the stored list.
    const Paragraphs treatment = {
        text("SYMPTOMS:  fever "), bold("1. Paracetamol 500 mg"), bold("2. "),
        bold("DIAGNOSTIC TESTS"),  text("CBC - Rs. 250"),         bold("TOTAL AMOUNT: Rs. 550"),
    };

    // On the roll, paired readings are joined into one paragraph with a bar between them, since
    // there is no room for columns. The registration number moves up beside the clinic name at 9
    // pt, right aligned, turning the first paragraph into a row.
    EXPECT_PARAGRAPHS(
        document.paragraphs(true),
        concat({
            {row({bold("City Clinic", 13), text("Reg. No.: MP-1234", 9, false, PrintAlign::right)},
                 std::vector<int> {3, 2})},
            header,
            {bold("PATIENT NAME: Asha Devi"), text("MOBILE: 9876543210"),
             text("ADDRESS: Ward 5, Bassi"), text("AGE / SEX: 45 / Female"),
             text("WEIGHT: 62 KG  |  B.P.: 120/80"), text("PULSE: 72 bpm  |  SpO2: 98%"),
             text("BLOOD SUGAR: 110 mg/dL  |  RBS: 140 mg/dL"), text("ENTRY TYPE: WALK-IN ENTRY"),
             text("DATE: 2026-01-05")},
            treatment,
            {text(kRollPharmacy, 9)},
        }));
    // Validity and medico-legal notice form one paragraph ahead of the token number. The stored
    // text "15" is read as a number of days and printed back as 15.
    EXPECT_PARAGRAPHS(
        document.footerParagraphs(true),
        (Paragraphs {text("This prescription is valid for 15 days. This prescription is not "
                          "valid for medico-legal cases.",
                          9),
                     bold("TOKEN NO: 7", 10), text("POWERED BY PARVELO", 8)}));

    // A4 uses cells where the roll uses bars, and it groups differently: age and sex, weight and
    // blood pressure make one row of three, while the roll gives age and sex a line of their own.
    // The registration number is 11 pt here.
    EXPECT_PARAGRAPHS(
        document.paragraphs(false),
        concat({
            {row({bold("City Clinic", 18), text("Reg. No.: MP-1234", 11, false, PrintAlign::right)},
                 std::vector<int> {3, 2})},
            header,
            {row({bold("PATIENT NAME: Asha Devi"), text("MOBILE: 9876543210")}),
             text("ADDRESS: Ward 5, Bassi"),
             plainRow({"AGE / SEX: 45 / Female", "WEIGHT: 62 KG", "B.P.: 120/80"}),
             plainRow({"PULSE: 72 bpm", "SpO2: 98%"}),
             plainRow({"BLOOD SUGAR: 110 mg/dL", "RBS: 140 mg/dL"}),
             plainRow({"ENTRY TYPE: WALK-IN ENTRY", "DATE: 2026-01-05"}), bold("Rx", 24)},
            treatment,
            {text(kA4Pharmacy, 9)},
        }));
    EXPECT_PARAGRAPHS(document.footerParagraphs(false),
                      (Paragraphs {text("यह पर्चा 15 दिनों के लिये मान्य है। यह पर्चा मेडिको लीगल "
                                        "केस के लिये मान्य नहीं है।",
                                        9),
                                   bold("TOKEN NO: 7", 10), text("POWERED BY PARVELO", 7)}));
}

// A reading that wasn't entered disappears together with its label and its bar or cell. Age and
// sex are the exception: they share one label, so if either is present the other prints as "-".
TEST(TokenPrintDocumentTest, PatientBlockPrintsOnlyWhatWasEntered)
{
    // `roll` and `a4` hold just the lines expected between the mobile number and the entry type;
    // the templates supply the rest.
    const struct
    {
        const char *name;
        std::function<void(Fields &)> change;
        Paragraphs roll;
        Paragraphs a4;
    } cases[] = {
        {"age without gender",
         [](Fields &f) { f.age = u"30"_s; },
         {text("AGE / SEX: 30 / -")},
         {plainRow({"AGE / SEX: 30 / -"})}},
        {"gender without age",
         [](Fields &f) {
             // Blanks count as not entered, so the age side shows "-" and not two spaces.
             f.age = u"  "_s;
             f.gender = u"Male"_s;
         },
         {text("AGE / SEX: - / Male")},
         {plainRow({"AGE / SEX: - / Male"})}},
        {"only SpO2",
         [](Fields &f) { f.spo2 = u"97"_s; },
         {text("SpO2: 97%")},
         {plainRow({"SpO2: 97%"})}},
        {"only pulse",
         [](Fields &f) { f.pulse = u"80"_s; },
         {text("PULSE: 80 bpm")},
         {plainRow({"PULSE: 80 bpm"})}},
        {"weight without blood pressure",
         [](Fields &f) { f.weight = u"60"_s; },
         {text("WEIGHT: 60 KG")},
         {plainRow({"WEIGHT: 60 KG"})}},
        {"age and blood pressure",
         [](Fields &f) {
             // The two values sit on separate roll lines but in one A4 row, and the absent weight
             // leaves no empty cell between them.
             f.age = u"30"_s;
             f.bp = u"110/70"_s;
         },
         {text("AGE / SEX: 30 / -"), text("B.P.: 110/70")},
         {plainRow({"AGE / SEX: 30 / -", "B.P.: 110/70"})}},
        {"only RBS",
         [](Fields &f) { f.rbs = u"150"_s; },
         {text("RBS: 150 mg/dL")},
         {plainRow({"RBS: 150 mg/dL"})}},
        {"only blood sugar",
         [](Fields &f) { f.bloodSugar = u"95"_s; },
         {text("BLOOD SUGAR: 95 mg/dL")},
         {plainRow({"BLOOD SUGAR: 95 mg/dL"})}},
        {"blank fields",
         [](Fields &f) {
             // Spaces, a null string and a tab are all treated as missing. The expected lists are
             // empty, so not even an empty row may remain on A4.
             f.address = u"   "_s;
             f.weight = QString();
             f.bp = u" "_s;
             f.pulse = u"\t"_s;
         },
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TokenPrintDocument document(changed(c.change));
        EXPECT_PARAGRAPHS(document.paragraphs(true), rollBody(c.roll));
        EXPECT_PARAGRAPHS(document.paragraphs(false), a4Body(c.a4));
    }
}

// Fixes which amount wins. A payment summary replaces both stored amounts. Without one, the total
// prints if the slip has tests and the total isn't "0"; otherwise the fee prints, unless it is
// blank or "0". At most one of total and fee appears.
TEST(TokenPrintDocumentTest, MoneyLinesComeFromTheSummaryOrTheAmounts)
{
    const ValueList oneTest = {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 450}}};
    const Paragraphs testLines = {bold("DIAGNOSTIC TESTS"), text("CBC - Rs. 450")};
    // Amounts are in paise, 100 to the rupee, so 30000 prints as Rs. 300.00. All of it was
    // received in cash, which is why the cases below expect METHOD: CASH or a UPI line of Rs.
    // 0.00.
    const PaymentTotals paidInCash
        = {.revision = 2, .receivedPaise = 30000, .cashReceivedPaise = 30000};
    const struct
    {
        const char *name;
        std::function<void(Fields &)> change;
        Paragraphs tail;
    } cases[] = {
        {"tests, total 0 and a fee",
         [&](Fields &f) {
             // A total of "0" is treated as not set, so the slip falls back to the fee of 300
             // although it lists a test.
             f.tests = oneTest;
             f.totalAmount = u"0"_s;
             f.fee = u"300"_s;
         },
         concat({testLines, {bold("CONSULTATION FEE: Rs. 300")}})},
        {"tests and a total",
         [&](Fields &f) {
             f.tests = oneTest;
             f.totalAmount = u"450"_s;
             f.fee = u"300"_s;
         },
         concat({testLines, {bold("TOTAL AMOUNT: Rs. 450")}})},
        {"a total without tests",
         [](Fields &f) {
             // Without tests the total of 450 is passed over and the fee of 300 prints.
             f.totalAmount = u"450"_s;
             f.fee = u"300"_s;
         },
         {bold("CONSULTATION FEE: Rs. 300")}},
        {"fee 0", [](Fields &f) { f.fee = u" 0 "_s; }, {}},
        {"fee 0.00 counts",
         [](Fields &f) { f.fee = u"0.00"_s; },
         {bold("CONSULTATION FEE: Rs. 0.00")}},
        {"blank fee", [](Fields &f) { f.fee = u"  "_s; }, {}},
        {"summary over both amounts",
         [&](Fields &f) {
             // Neither 450 nor the stored fee text may show. The billed line comes from the
             // summary's 30000 paise, and the warning replaces the received and balance lines.
             f.tests = oneTest;
             f.totalAmount = u"450"_s;
             f.fee = u"300"_s;
             f.paymentSummary = TokenPaymentSummary::unavailable(30000);
         },
         concat({testLines,
                 {bold("BILLED: Rs. 300.00"),
                  bold("PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER")}})},
        {"summary of a consultation receipt",
         [&](Fields &f) {
             // The same summary as in the plain token case below, but the receipt flag shortens
             // its six lines to two: the fee as received and the method.
             f.fee = u"300"_s;
             f.isConsultationReceipt = true;
             f.paymentSummary = TokenPaymentSummary(30000, true, paidInCash, true);
         },
         {bold("CONSULTATION FEE: Rs. 300.00 RECEIVED"), bold("METHOD: CASH")}},
        {"summary of a plain token",
         [&](Fields &f) { f.paymentSummary = TokenPaymentSummary(30000, true, paidInCash, true); },
         {bold("BILLED: Rs. 300.00"), bold("CASH RECEIVED: Rs. 300.00"),
          bold("UPI RECEIVED: Rs. 0.00"), bold("NET RECEIVED: Rs. 300.00"),
          bold("BALANCE DUE: Rs. 0.00"), bold("STATUS: PAID")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TokenPrintDocument document(changed(c.change));
        EXPECT_PARAGRAPHS(document.paragraphs(true), rollBody({}, c.tail));
    }
}

// Prices are not brought to a common format: 250 stays without decimals, 450.5 keeps one, and the
// text "99.50" keeps its final zero. A missing or null price, or a missing name, becomes "-", so
// the line itself is still printed.
TEST(TokenPrintDocumentTest, TestLinesPrintNameAndPriceAsStored)
{
    const struct
    {
        const char *name;
        Value test;
        const char *line;
    } cases[] = {
        {"whole price", ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 250}}, "CBC - Rs. 250"},
        {"decimal price", ValueMap {{u"testName"_s, u"LFT"_s}, {u"price"_s, 450.5}},
         "LFT - Rs. 450.5"},
        {"text price", ValueMap {{u"testName"_s, u"ESR"_s}, {u"price"_s, u"99.50"_s}},
         "ESR - Rs. 99.50"},
        {"no price", ValueMap {{u"testName"_s, u"KFT"_s}}, "KFT - Rs. -"},
        {"null price", ValueMap {{u"testName"_s, u"TSH"_s}, {u"price"_s, Value()}}, "TSH - Rs. -"},
        {"no name", ValueMap {{u"price"_s, 100}}, "- - Rs. 100"},
        {"number name", ValueMap {{u"testName"_s, 42}, {u"price"_s, 1.25}}, "42 - Rs. 1.25"},
        {"Hindi name", ValueMap {{u"testName"_s, u"खून जाँच"_s}, {u"price"_s, 80}},
         "खून जाँच - Rs. 80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TokenPrintDocument document(changed([&](Fields &f) { f.tests = {c.test}; }));
        // tests() yields the bare lines. The DIAGNOSTIC TESTS heading is added in paragraphs(), so
        // it isn't expected here.
        EXPECT_EQ(lineListing(document.tests()), lineListing({QString::fromUtf8(c.line)}));
    }
}

// The notice appears for any of three reasons: a stored validity, the prescription flag, or a
// medicine with text in it. A stored value that can't serve as days, such as "abc", 15.5 or 40000,
// still brings the medico-legal sentence and just drops the validity one. So does 0, although it
// reads as a proper day count.
TEST(TokenPrintDocumentTest, ValidityAndMedicoLegalFooter)
{
    const struct
    {
        const char *name;
        std::function<void(Fields &)> change;
        // Null: no validity paragraph at all.
        const char *roll;
        const char *a4;
    } cases[] = {
        {"nothing stored, no prescription", [](Fields &) {}, nullptr, nullptr},
        {"stored 15", [](Fields &f) { f.prescriptionValidityDays = u"15"_s; },
         "This prescription is valid for 15 days. This prescription is not valid for "
         "medico-legal cases.",
         "यह पर्चा 15 दिनों के लिये मान्य है। यह पर्चा मेडिको लीगल केस के लिये मान्य नहीं है।"},
        {"stored whole number 7", [](Fields &f) { f.prescriptionValidityDays = 7; },
         "This prescription is valid for 7 days. This prescription is not valid for "
         "medico-legal cases.",
         "यह पर्चा 7 दिनों के लिये मान्य है। यह पर्चा मेडिको लीगल केस के लिये मान्य नहीं है।"},
        {"stored 0", [](Fields &f) { f.prescriptionValidityDays = 0; }, kRollMedicoLegal,
         kA4MedicoLegal},
        {"stored abc", [](Fields &f) { f.prescriptionValidityDays = u"abc"_s; }, kRollMedicoLegal,
         kA4MedicoLegal},
        {"stored 15.5", [](Fields &f) { f.prescriptionValidityDays = 15.5; }, kRollMedicoLegal,
         kA4MedicoLegal},
        {"stored -3", [](Fields &f) { f.prescriptionValidityDays = -3; }, kRollMedicoLegal,
         kA4MedicoLegal},
        {"stored 40000", [](Fields &f) { f.prescriptionValidityDays = 40000; }, kRollMedicoLegal,
         kA4MedicoLegal},
        {"a prescription without validity", [](Fields &f) { f.isPrescription = true; },
         kRollMedicoLegal, kA4MedicoLegal},
        {"medicines without the prescription flag",
         [](Fields &f) { f.medicines = {u"Cetirizine"_s}; }, kRollMedicoLegal, kA4MedicoLegal},
        {"only blank medicine lines",
         [](Fields &f) {
             // Lines without text are no medicines for this purpose, so with no flag and no stored
             // validity the paragraph is missing altogether.
             f.medicines = {QString(), u"  "_s};
         },
         nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TokenPrintDocument document(changed(c.change));
        // Builds the expected footer in print order. A null `validity` leaves the paragraph out
        // rather than adding an empty one, which would show up in the listing.
        const auto footer = [](const char *validity, double poweredSize) {
            Paragraphs paragraphs;
            if (validity)
                paragraphs.push_back(text(validity, 9));
            paragraphs.push_back(bold("TOKEN NO: 7", 10));
            paragraphs.push_back(text("POWERED BY PARVELO", poweredSize));
            return paragraphs;
        };
        EXPECT_PARAGRAPHS(document.footerParagraphs(true), footer(c.roll, 8));
        EXPECT_PARAGRAPHS(document.footerParagraphs(false), footer(c.a4, 7));
    }
}

// The body lists the lines even though hasMedicines() is false. The number is followed by ". " and
// the untrimmed text, so the two stored blanks give "2." and three blanks. No pharmacy notice
// follows, because this is not a prescription.
TEST(TokenPrintDocumentTest, BlankMedicineLinesAreNumberedButMakeNoPrescription)
{
    const TokenPrintDocument document(changed([](Fields &f) {
        f.medicines = {QString(), u"  "_s};
    }));
    EXPECT_FALSE(document.hasMedicines());
    EXPECT_FALSE(document.showPrescription());
    EXPECT_PARAGRAPHS(document.paragraphs(true), rollBody({}, {bold("1. "), bold("2.   ")}));
}

// Accepts whole numbers from 0 to 36500, stored as a number or as text. Text is read as a number
// first and checked afterwards: "15.0" gives 15 and "1e2" gives 100, while "15.5" and "15 days"
// give nothing.
TEST(TokenPrintDocumentTest, PrescriptionValidityDaysOfReadsWholeDaysOnly)
{
    const struct
    {
        const char *name;
        Value value;
        // Empty means the value is no day count, which differs from 0. A bool isn't taken as 1 and
        // a list holding 15 isn't unwrapped. The largest qint64, infinity and nan must be refused
        // before any narrowing to int, where they would yield a wrong number or undefined
        // behaviour.
        std::optional<int> days;
    } cases[] = {
        {"text", u"15"_s, 15},
        {"text with blanks", u" 15 "_s, 15},
        {"decimal text", u"15.0"_s, 15},
        {"exponent text", u"1e2"_s, 100},
        {"integer", 15, 15},
        {"whole double", 15.0, 15},
        {"zero", 0, 0},
        {"negative zero", -0.0, 0},
        {"largest", 36500, 36500},
        {"largest as text", u"36500"_s, 36500},
        {"one too many", 36501, std::nullopt},
        {"huge integer", std::numeric_limits<qint64>::max(), std::nullopt},
        {"forty thousand", 40000, std::nullopt},
        {"negative", -3, std::nullopt},
        {"negative text", u"-3"_s, std::nullopt},
        {"fraction", 15.5, std::nullopt},
        {"fraction text", u"15.5"_s, std::nullopt},
        {"words", u"abc"_s, std::nullopt},
        {"empty text", u""_s, std::nullopt},
        {"number and words", u"15 days"_s, std::nullopt},
        {"infinity text", u"inf"_s, std::nullopt},
        {"nan text", u"nan"_s, std::nullopt},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
        {"nan", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"bool", true, std::nullopt},
        {"null", Value(), std::nullopt},
        {"list", ValueList {Value(15)}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prescriptionValidityDaysOf(c.value), c.days);
    }
}

// Three limits apply to the body on either paper: 1000 medicines, 1000 tests, and kMaxTextLength
// for the texts together. Each is probed at the last accepted value and one above it.
TEST(TokenPrintDocumentTest, RefusesASlipBeyondItsLimits)
{
    // Runs construction and paragraphs() inside the watched call and returns the exception's
    // message, or kNothingThrown. An accepted slip and a refused one can thus be checked with the
    // same comparison.
    const auto refusal = [](const Fields &fields, bool thermal) {
        return thrownMessage<PrintDocumentException>(
            [&] { TokenPrintDocument(fields).paragraphs(thermal); });
    };
    // Short lines keep 1000 of them within the text limit too, so the count is what the next one
    // exceeds.
    const auto medicines = [](qsizetype count) {
        return changed([count](Fields &f) { f.medicines = QStringList(count, u"Tab"_s); });
    };
    const auto tests = [](qsizetype count) {
        return changed([count](Fields &f) {
            f.tests = ValueList(std::size_t(count), ValueMap {{u"testName"_s, u"CBC"_s}});
        });
    };
    for (const bool thermal : {true, false}) {
        SCOPED_TRACE(thermal ? "roll" : "A4");
        EXPECT_EQ(refusal(medicines(1000), thermal), test::kNothingThrown);
        EXPECT_EQ(refusal(medicines(1001), thermal), kTooLarge);
        EXPECT_EQ(refusal(tests(1000), thermal), test::kNothingThrown);
        EXPECT_EQ(refusal(tests(1001), thermal), kTooLarge);

        // One symptom text sized so that the slip's texts add up to exactly the limit.
        qsizetype others = 0;
        // Measured anew for each paper because the texts differ; A4 adds "Rx", for example.
        // QString::size() counts UTF-16 units, not bytes.
        for (const PrintParagraph &p : TokenPrintDocument(baseFields()).paragraphs(thermal))
            others += p.text().size();
        // The label takes 10 units, counting its final blank. If the limit were 1000 and the other
        // texts came to 100, the symptoms could hold 890.
        const qsizetype room
            = TokenPrintDocument::kMaxTextLength - others - QStringLiteral("SYMPTOMS: ").size();
        const auto withSymptoms = [](qsizetype length) {
            // Each 'x' is one UTF-16 unit, so `length` is exactly what the text adds to the sum.
            return changed([length](Fields &f) { f.symptoms = QString(length, u'x'); });
        };
        EXPECT_EQ(refusal(withSymptoms(room), thermal), test::kNothingThrown);
        EXPECT_EQ(refusal(withSymptoms(room + 1), thermal), kTooLarge);
    }
    // The footer is never refused: the limits belong to the body.
    EXPECT_EQ(TokenPrintDocument(medicines(5000)).footerParagraphs(true).size(), 3u);
}

} // namespace
} // namespace parvelo::token_print_document_test

#undef EXPECT_PARAGRAPHS
