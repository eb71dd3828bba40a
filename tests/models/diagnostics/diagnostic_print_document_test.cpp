/*
 * Checks the printed test order slip and clinic test bill, paragraph by paragraph, on both kinds
 * of paper: the thermal roll with English labels and "Rs.", and A4 with Hindi labels and "₹".
 * slip() and billOf() turn a stored document into a printable one, and listing() turns its
 * paragraphs into text that can be compared. Variations are made by applying a Change to the
 * standard document before it is read. The last tests cover the helpers for money, dates and paper
 * sizes on their own.
 */
#include "models/diagnostics/diagnostic_print_document.h"

#include "models/printing/print_result.h"
#include "platform/errors.h"
#include "support/diagnostic_documents.h"
#include "support/print_paragraph_listing.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_print_document_test {
namespace {

using test::diagnosticBillDocument;
using test::diagnosticReferralDocument;
using test::diagnosticTest;
using test::kNothingThrown;
using test::printParagraphListing;
using test::thrownMessage;
using test::withDiagnosticField;
using test::withDiagnosticTests;

// Says that the saved test slip could not be confirmed and should be opened again. It is expected
// for slips and bills alike when createdAt holds no time.
constexpr const char *kUnconfirmed = "सेव हुए टेस्ट पर्चे की पुष्टि नहीं हुई। पर्चा दोबारा खोलें।";
// Says that no clinic test bill is available for this slip, the answer when none of the tests is
// done at the clinic.
constexpr const char *kNoBill = "इस पर्चे का क्लिनिक टेस्ट बिल उपलब्ध नहीं है।";

// Passing the referral alone makes the document an order slip; billOf() passes a bill as well, and
// that second argument turns it into a bill.
DiagnosticPrintDocument slip(const Value &referral = diagnosticReferralDocument())
{
    return DiagnosticPrintDocument(DiagnosticReferral::fromMap(referral));
}

// Takes the order out of the bill itself instead of building a separate referral, so patient,
// clinic and tests come from the snapshot the bill was issued with.
DiagnosticPrintDocument billOf(const Value &billDocument = diagnosticBillDocument())
{
    const DiagnosticBill bill = DiagnosticBill::fromMap(billDocument);
    return DiagnosticPrintDocument(bill.order(), bill);
}

std::string listing(const DiagnosticPrintDocument &document, bool thermal)
{
    return printParagraphListing(document.paragraphs(thermal));
}

// The part shared by the slip and the bill, down to the number line.
std::string header(const char *title, const char *date, const char *number, bool thermal)
{
    // Chooses the label's language by paper. What was typed into the record, such as names,
    // "Female" or "60 kg", is the same on both.
    const auto pick = [thermal](const char *english, const char *hindi) {
        return std::string(thermal ? english : hindi);
    };
    // Clinic name and registration number share one row, set at 13 and 9 points on the roll but 18
    // and 11 on A4; the sizes below that row do not depend on the paper. Starting with a
    // std::string is required, because two plain literals cannot be joined with +. The visit date
    // is printed as stored and may differ from the date line, here 4 March against 00:15 on 5
    // March.
    return std::string("row flexes 3,2\n")
        + (thermal
               ? "  cell 13pt bold left \"City Clinic\"\n  cell 9pt right \"Reg. No.: UP-12345\"\n"
               : "  cell 18pt bold left \"City Clinic\"\n  cell 11pt right \"Reg. No.: "
                 "UP-12345\"\n")
        + "11pt left \"Dr. Meera Rao | MBBS\"\n" + "11pt left \"12 Civil Lines, Kanpur\"\n"
        + "11pt left \"" + pick("Clinic phone", "क्लिनिक फोन") + ": 0512-2345678\"\n"
        + "13pt bold left \"" + title + "\"\n" + "12pt bold left \"" + pick("Token", "टोकन")
        + " 7 | Asha Devi\"\n" + "11pt left \"" + pick("Patient phone", "मरीज फोन")
        + ": 9876543210\"\n" + "11pt left \"" + pick("Age", "उम्र") + ": 34 | Female | "
        + pick("Weight", "वजन") + ": 60 kg | BP: 120/80\"\n" + "11pt left \""
        + pick("Date", "तारीख") + ": " + date + " IST\"\n" + "11pt left \""
        + pick("Visit", "मुलाकात") + ": 2025-03-04\"\n" + "8pt left \"" + number
        + ": b1_2025-03-04_7_1\"\n";
}

// The slip lists each prescribed test, whether done at the clinic or outside, and says under each
// one where to have it done. It carries no prices; those belong to the bill.
TEST(DiagnosticPrintDocumentTest, TheTestOrderSlipOnRollAndOnA4)
{
    EXPECT_EQ(listing(slip(), true),
              header("TEST ORDER", "05/03/2025 00:15", "Order No.", true)
                  + "11pt bold left \"All tests prescribed by doctor\"\n"
                    "11pt bold left \"1. CBC\"\n"
                    "9pt left \"Available at clinic\"\n"
                    "11pt bold left \"2. Lipid Profile\"\n"
                    "9pt left \"Get tested at an outside centre\"\n"
                    "11pt bold left \"3. Thyroid Profile\"\n"
                    "9pt left \"Available at clinic\"\n"
                    "11pt left \"Doctor's instructions: Fasting 10 hours.\"\n"
                    "9pt left \"After tests, contact the counter with this same token. Staff or "
                    "the doctor will add you back to the queue.\"\n");
    EXPECT_EQ(listing(slip(), false),
              header("जाँच के लिए पर्चा", "05/03/2025 00:15", "पर्चा नं.", false)
                  + "11pt bold left \"डॉक्टर द्वारा लिखी सभी जाँच\"\n"
                    "11pt bold left \"1. CBC\"\n"
                    "9pt left \"क्लिनिक पर उपलब्ध\"\n"
                    "11pt bold left \"2. Lipid Profile\"\n"
                    "9pt left \"बाहर से जाँच कराएँ\"\n"
                    "11pt bold left \"3. Thyroid Profile\"\n"
                    "9pt left \"क्लिनिक पर उपलब्ध\"\n"
                    "11pt left \"डॉक्टर के निर्देश: Fasting 10 hours.\"\n"
                    "9pt left \"जाँच पूरी होने पर इसी टोकन के साथ काउंटर पर संपर्क करें। स्टाफ या "
                    "डॉक्टर आपको वापस कतार में जोड़ेंगे।\"\n");
    EXPECT_EQ(slip().documentName(), u"Test_Order_b1_2025-03-04_7_1"_s);
}

// Lipid Profile is an outside test and drops out, so Thyroid Profile moves from number 3 on the
// slip to number 2 here, and the total is 150.00 + 450.00 = 600.00. Name and price form one
// paragraph, which is why a line break stands inside the quotes.
TEST(DiagnosticPrintDocumentTest, TheClinicTestBillListsOnlyTheClinicsTests)
{
    // The bill is dated by its own issue, a day after the referral.
    EXPECT_EQ(listing(billOf(), true),
              header("CLINIC TEST BILL", "06/03/2025 00:15", "Bill No.", true)
                  + "11pt bold left \"Tests available at clinic\"\n"
                    "11pt left \"1. CBC\nRs. 150.00\"\n"
                    "11pt left \"2. Thyroid Profile\nRs. 450.00\"\n"
                    "13pt bold left \"TOTAL: Rs. 600.00\"\n"
                    "9pt left \"This bill includes only the clinic tests listed above. "
                    "Consultation fee is separate. This is not a payment receipt.\"\n");
    EXPECT_EQ(listing(billOf(), false),
              header("क्लिनिक टेस्ट बिल", "06/03/2025 00:15", "बिल नं.", false)
                  + "11pt bold left \"क्लिनिक पर उपलब्ध जाँच\"\n"
                    "11pt left \"1. CBC\n₹ 150.00\"\n"
                    "11pt left \"2. Thyroid Profile\n₹ 450.00\"\n"
                    "13pt bold left \"कुल: ₹ 600.00\"\n"
                    "9pt left \"इस बिल में केवल ऊपर लिखी क्लिनिक की जाँच शामिल हैं। परामर्श शुल्क "
                    "अलग है। यह भुगतान की रसीद नहीं है।\"\n");
    EXPECT_EQ(billOf().documentName(), u"Test_Bill_b1_2025-03-04_7_1"_s);
}

using Change = std::function<Value(const Value &)>;

// Builds a change to be applied later, so path and value are captured by copy. Dots separate
// nested fields: "patient.bp" becomes patient, then bp, while "createdAt" names a field at the top
// level.
Change set(const QString &dottedPath, Value value)
{
    return [=](const Value &document) {
        return withDiagnosticField(document, dottedPath.split(u'.'), value);
    };
}

// Applies several changes in the order given. An empty list returns the document as it was, which
// the patient details test uses for its unchanged case.
Change setAll(std::vector<std::pair<QString, Value>> fields)
{
    return [=](const Value &document) {
        Value changed = document;
        // Each step builds on the previous result; starting from document again would keep just
        // the last change.
        for (const auto &[path, value] : fields)
            changed = withDiagnosticField(changed, path.split(u'.'), value);
        return changed;
    };
}

// Cuts the text at line breaks and drops whatever follows the last one, so "a\nb\n" gives "a" and
// "b". That suits the listings, which end each paragraph with a line break.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// A case gives just enough of the slip's opening to show its effect; the paragraphs after that are
// not compared.
struct SlipLineCase
{
    const char *name;
    Change change;
    // The roll slip's first paragraphs.
    std::vector<std::string> head;
};

// A registration number is trimmed first: " UP-9 " prints as "UP-9", and blanks count as none,
// which turns the two-cell row into a plain paragraph with the clinic's name. The doctor's line
// stays even when empty, as "11pt left \"\"" shows, while an empty address or phone removes its
// line. With a degree but no name the " | " separator goes too.
TEST(DiagnosticPrintDocumentTest, LinesFollowWhatTheReferralRecorded)
{
    const std::vector<SlipLineCase> cases {
        {"a blank registration number",
         set(u"clinic.doctorRegistrationNumber"_s, "   "),
         {"13pt bold left \"City Clinic\"", "11pt left \"Dr. Meera Rao | MBBS\""}},
        {"no registration number",
         set(u"clinic.doctorRegistrationNumber"_s, ""),
         {"13pt bold left \"City Clinic\""}},
        {"a padded registration number",
         set(u"clinic.doctorRegistrationNumber"_s, " UP-9 "),
         {"row flexes 3,2", "  cell 13pt bold left \"City Clinic\"",
          "  cell 9pt right \"Reg. No.: UP-9\""}},
        {"no doctor name nor degree",
         setAll({{u"clinic.doctorRegistrationNumber"_s, ""},
                 {u"clinic.doctorName"_s, ""},
                 {u"clinic.doctorDegree"_s, ""}}),
         {"13pt bold left \"City Clinic\"", "11pt left \"\"",
          "11pt left \"12 Civil Lines, Kanpur\""}},
        {"degree only, no address nor phone",
         setAll({{u"clinic.doctorRegistrationNumber"_s, ""},
                 {u"clinic.doctorName"_s, ""},
                 {u"clinic.address"_s, ""},
                 {u"clinic.phone"_s, ""}}),
         {"13pt bold left \"City Clinic\"", "11pt left \"MBBS\"", "13pt bold left \"TEST ORDER\""}},
    };
    for (const SlipLineCase &c : cases) {
        const std::vector<std::string> printed
            = lines(listing(slip(c.change(diagnosticReferralDocument())), true));
        // Guards the range below, since stepping past the end of printed would be undefined
        // behaviour. A failure here ends the whole test, so later cases are not reached.
        ASSERT_GE(printed.size(), c.head.size()) << c.name;
        EXPECT_EQ(
            std::vector<std::string>(printed.begin(), printed.begin() + qsizetype(c.head.size())),
            c.head)
            << c.name;
    }
}

TEST(DiagnosticPrintDocumentTest, PatientDetailsLineHoldsOnlyWhatWasRecorded)
{
    // An empty phone removes the phone line that would otherwise stand between the token line and
    // the details line, so the line after the token is the one to look at.
    const Value noPhone
        = withDiagnosticField(diagnosticReferralDocument(), {u"patient"_s, u"phone"_s}, Value(""));
    const auto detailsOf = [&](std::vector<std::pair<QString, Value>> fields, bool thermal) {
        const std::vector<std::string> printed
            = lines(listing(slip(setAll(std::move(fields))(noPhone)), thermal));
        // Token line, then the details line when there is one, then the date.
        const auto token = std::find_if(printed.begin(), printed.end(), [](const std::string &l) {
            // rfind with position 0 asks whether the line starts with the text. On the slip the
            // token line is the one set in 12pt bold; the title uses 13pt and the test names 11pt.
            return l.rfind("12pt bold", 0) == 0;
        });
        return *(token + 1);
    };
    // Blood pressure has to stay last, because the next variation refills it through back().
    const std::vector<std::pair<QString, Value>> allEmpty {{u"patient.age"_s, ""},
                                                           {u"patient.gender"_s, ""},
                                                           {u"patient.weight"_s, ""},
                                                           {u"patient.bp"_s, ""}};
    // With nothing recorded the details line disappears instead of printing empty, so the date
    // follows the token directly.
    EXPECT_EQ(detailsOf(allEmpty, true), "11pt left \"Date: 05/03/2025 00:15 IST\"");
    EXPECT_EQ(detailsOf(allEmpty, false), "11pt left \"तारीख: 05/03/2025 00:15 IST\"");
    std::vector<std::pair<QString, Value>> bpOnly = allEmpty;
    bpOnly.back().second = Value("130/90");
    EXPECT_EQ(detailsOf(bpOnly, true), "11pt left \"BP: 130/90\"");
    // Age and weight are joined by a single separator although the gender between them is gone.
    // Unlabelled gender and labelled values follow the same rule.
    EXPECT_EQ(detailsOf({{u"patient.gender"_s, ""}, {u"patient.bp"_s, ""}}, false),
              "11pt left \"उम्र: 34 | वजन: 60 kg\"");
    EXPECT_EQ(detailsOf({}, true), "11pt left \"Age: 34 | Female | Weight: 60 kg | BP: 120/80\"");
}

TEST(DiagnosticPrintDocumentTest, TestListsFromOneToThirty)
{
    // Even-numbered tests are done at the clinic and odd ones outside, so the slip has to number
    // both kinds in one run from 1 to 30.
    ValueList thirty;
    for (int i = 1; i <= 30; ++i)
        thirty.push_back(diagnosticTest(u"Test "_s + QString::number(i), i % 2 == 0, 100));
    const std::vector<std::string> printed
        = lines(listing(slip(withDiagnosticTests(diagnosticReferralDocument(), thirty)), true));
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                            [](const std::string &l) {
                                // The heading above the tests has the same size and weight, so the
                                // start of the line is not enough; ". Test " keeps the numbered
                                // tests alone.
                                return l.rfind("11pt bold left \"", 0) == 0
                                    && l.find(". Test ") != std::string::npos;
                            }),
              30);
    // Shows that the numbering follows the list to its end, which the count by itself would not.
    EXPECT_NE(std::find(printed.begin(), printed.end(), "11pt bold left \"30. Test 30\""),
              printed.end());

    // A 31st test never becomes a referral, so no slip can print it.
    thirty.push_back(diagnosticTest(u"Test 31"_s, true, 100));
    EXPECT_EQ(thrownMessage<StateError>([&] {
                  DiagnosticReferral::fromMap(
                      withDiagnosticTests(diagnosticReferralDocument(), thirty));
              }),
              "The saved referral has an invalid test list.");

    // Instructions of blanks only are left out.
    const std::string blankInstructions
        = listing(slip(set(u"instructions"_s, "   ")(diagnosticReferralDocument())), true);
    EXPECT_EQ(blankInstructions.find("Doctor's instructions"), std::string::npos);
}

// The document is made by a function so that each paper gets a freshly built one. An expected of
// nullptr means that printing must succeed.
struct RefusalCase
{
    const char *name;
    std::function<DiagnosticPrintDocument()> document;
    const char *expected;
};

// A slip needs no clinic test, because it also sends patients to outside centres, but a bill
// without one has nothing to charge and is refused. Both papers must give the same answer, so no
// case may depend on the thermal flag.
TEST(DiagnosticPrintDocumentTest, RefusesWhatCannotBePrintedOnEveryPaper)
{
    const Value outsideOnly
        = withDiagnosticTests(diagnosticReferralDocument(),
                              {diagnosticTest(u"MRI"_s, false), diagnosticTest(u"CT"_s, false)});
    // Text where a time belongs. The document can still be read with it, and the refusal comes
    // when its paragraphs are asked for.
    const Value pending = Value(u"pending"_s);
    const std::vector<RefusalCase> cases {
        {"a slip of outside tests only", [&] { return slip(outsideOnly); }, nullptr},
        {"a bill of outside tests only",
         [&] { return billOf(diagnosticBillDocument(outsideOnly)); }, kNoBill},
        {"a slip not yet confirmed",
         [&] { return slip(set(u"createdAt"_s, pending)(diagnosticReferralDocument())); },
         kUnconfirmed},
        {"a bill not yet confirmed",
         [&] { return billOf(set(u"createdAt"_s, pending)(diagnosticBillDocument())); },
         kUnconfirmed},
        // The bill is dated by its own issue, whatever its snapshot holds.
        {"a bill whose snapshot has no time",
         [&] {
             return billOf(set(u"orderSnapshot.createdAt"_s, Value())(diagnosticBillDocument()));
         },
         nullptr},
    };
    for (const RefusalCase &c : cases) {
        for (bool thermal : {true, false}) {
            // Built outside thrownMessage on purpose: the refusal has to come from paragraphs(),
            // and an exception thrown while building would fail the test instead of passing for a
            // refusal.
            const DiagnosticPrintDocument document = c.document();
            const auto message
                = thrownMessage<PrintDocumentException>([&] { document.paragraphs(thermal); });
            if (c.expected)
                EXPECT_EQ(message, c.expected) << c.name << (thermal ? " on the roll" : " on A4");
            else
                EXPECT_EQ(message, kNothingThrown)
                    << c.name << (thermal ? " on the roll" : " on A4");
        }
    }
}

TEST(DiagnosticPrintTextTest, MoneyAndDates)
{
    // Amounts are whole paise, 100 to the rupee, printed with two decimals: 12345 gives 123.45 and
    // 5 gives 0.05, with the zero kept. Thousands are not grouped, so 100,000,000 paise print as
    // 1000000.00.
    const struct
    {
        qint64 paise;
        const char *text;
    } money[] {{12345, "123.45"}, {5, "0.05"},         {7, "0.07"},
               {0, "0.00"},       {100000, "1000.00"}, {100'000'000, "1000000.00"}};
    for (const auto &c : money)
        EXPECT_EQ(diagnosticMoney(c.paise), QString::fromUtf8(c.text)) << c.paise;

    // India is 5 hours 30 minutes ahead of UTC all year. So 18:45 becomes 00:15 of the next day,
    // 18:30 on 31 December opens the new year, and one second earlier still prints 23:59 because
    // seconds are cut off, not rounded. The February row lands on the leap day of 2024.
    const struct
    {
        const char *utc;
        const char *india;
    } dates[] {
        {"2025-03-04T18:45:00Z", "05/03/2025 00:15 IST"},
        {"2024-12-31T18:30:00Z", "01/01/2025 00:00 IST"},
        {"2024-12-31T18:29:59Z", "31/12/2024 23:59 IST"},
        {"2025-07-09T03:04:00Z", "09/07/2025 08:34 IST"},
        {"2024-02-28T20:00:00Z", "29/02/2024 01:30 IST"},
    };
    for (const auto &c : dates) {
        const std::optional<Timestamp> instant = Timestamp::fromIso8601(QString::fromUtf8(c.utc));
        // Stops before the optional is dereferenced below, which would be undefined for a time
        // that could not be parsed.
        ASSERT_TRUE(instant) << c.utc;
        EXPECT_EQ(diagnosticPrintDate(*instant), QString::fromUtf8(c.india)) << c.utc;
    }
}

TEST(DiagnosticPrintTextTest, PapersInTheirOrder)
{
    // Page sizes are in points, 72 to the inch of 25.4 mm. 58 mm is 58 × 72 / 25.4 ≈ 164.41
    // points, the rolls' height of 566.93 is 200 mm, and A4 is 210 by 297 mm.
    const double mm = 72.0 / 25.4;
    const struct
    {
        DiagnosticPaper paper;
        const char *label;
        bool thermal;
        // The roll rows name no margins, so they expect the defaults of DiagnosticPageFormat; A4
        // expects 20 mm on each side.
        DiagnosticPageFormat format;
    } papers[] {
        {DiagnosticPaper::mm58,
         "58 mm थर्मल",
         true,
         {.width = 164.40944881889766, .height = 566.9291338582677}},
        {DiagnosticPaper::mm80,
         "80 mm थर्मल",
         true,
         {.width = 226.7716535433071, .height = 566.9291338582677}},
        {DiagnosticPaper::a4,
         "A4 / PDF",
         false,
         {.width = 595.275590551181,
          .height = 841.8897637795275,
          .marginLeft = 20 * mm,
          .marginTop = 20 * mm,
          .marginRight = 20 * mm,
          .marginBottom = 20 * mm}},
    };
    for (const auto &c : papers) {
        EXPECT_EQ(DiagnosticPaperSize::label(c.paper), QString::fromUtf8(c.label));
        EXPECT_EQ(DiagnosticPaperSize::thermal(c.paper), c.thermal) << c.label;
        const DiagnosticPageFormat format = DiagnosticPaperSize::format(c.paper);
        // Compared with a tolerance because the same size worked out in another order of
        // multiplication and division can differ in its last bits.
        EXPECT_NEAR(format.width, c.format.width, 1e-9) << c.label;
        EXPECT_NEAR(format.height, c.format.height, 1e-9) << c.label;
        for (auto [actual, expected] : {std::pair {format.marginLeft, c.format.marginLeft},
                                        {format.marginTop, c.format.marginTop},
                                        {format.marginRight, c.format.marginRight},
                                        {format.marginBottom, c.format.marginBottom}})
            EXPECT_NEAR(actual, expected, 1e-9) << c.label;
    }
    // Fixes the order of the enumerators themselves, from the narrow roll to A4, so reordering
    // them fails here even if labels and sizes stay right.
    EXPECT_LT(int(DiagnosticPaper::mm58), int(DiagnosticPaper::mm80));
    EXPECT_LT(int(DiagnosticPaper::mm80), int(DiagnosticPaper::a4));
}

} // namespace
} // namespace parvelo::diagnostic_print_document_test
