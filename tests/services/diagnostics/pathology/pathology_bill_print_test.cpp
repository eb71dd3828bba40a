/*
 * Prints laboratory bills in their three forms and checks the result: the list of paragraphs
 * against golden text, the fixed-width thermal text, and the PDFs for roll and A4 paper. Bills are
 * made by altering a fixture document and passing it through PathologyBill::fromMap, as a stored
 * bill would be. Rendered PDFs are saved to a folder and read back with PDF tools, so size, title,
 * text and images are judged from the finished file. Rendering is a task, which has to be done
 * before its result is taken.
 */
#include "services/diagnostics/pathology/pathology_bill_print.h"

#include "services/diagnostics/diagnostic_pdf_renderer.h"

#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/golden_file.h"
#include "support/pdf_tools.h"
#include "support/print_paragraph_listing.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_bill_print_test {
namespace {

using test::runTask;
using test::withDiagnosticField;

// The id of the fixture's bill, which the PDF title and the first line of a roll print must carry.
const QString kBillId = u"b1_2025-03-04_7_1"_s;

/// The fixture's lab bill of token 7 (CBC 250, lipid profile free, thyroid 500) with
/// `discount` off, after `change` of the stored document.
PathologyBill labBill(
    qint64 discount = 2500, const std::function<Value(Value)> &change = [](Value v) { return v; })
{
    Value document = test::pathologyBillDocument();
    document = withDiagnosticField(document, {u"discountPaise"_s}, discount);
    // The total has to follow the discount, or the document would contradict itself: 25000 + 0 +
    // 50000 = 75000 paise, less 2500, leaves 72500.
    document = withDiagnosticField(document, {u"totalPaise"_s}, 75000 - discount);
    // The change is applied last, so it sees the discount and total already set and can override
    // them.
    return PathologyBill::fromMap(change(document));
}

/// A lab bill of `count` tests, long enough to need more than one A4 page.
PathologyBill longLabBill(int count)
{
    ValueList tests;
    // The flag alternates, so the long bill mixes both kinds of test.
    for (int i = 1; i <= count; ++i)
        tests.push_back(test::diagnosticTest(u"Test %1"_s.arg(i), i % 2 == 0, 10000));
    const Value referral = test::withDiagnosticTests(test::diagnosticReferralDocument(), tests);
    return PathologyBill::fromMap(test::pathologyBillDocument(u"lab1"_s, referral));
}

QString golden(const std::vector<PrintParagraph> &paragraphs)
{
    return QString::fromStdString(test::printParagraphListing(paragraphs));
}

QSizeF pageSizeOf(const QString &pdf)
{
    // Anchored at the start only, so whatever pdfinfo adds after "pts", such as a paper name, is
    // ignored.
    static const QRegularExpression size(u"^([0-9.]+) x ([0-9.]+) pts"_s);
    const QRegularExpressionMatch match = size.match(test::pdfInfoField(pdf, u"Page size"_s));
    // Without a match the size is Qt's invalid one, -1 by -1, which no page check here accepts.
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

TEST(PathologyBillPrintTest, ParagraphsAreTheBillsLinesInOrder)
{
    struct Case
    {
        // Serves as the trace label and also as the name of the golden text, so renaming a case
        // means renaming its golden file.
        const char *name;
        PathologyBill bill;
    };
    const Case cases[] = {
        {"pathology_bill_paragraphs_discounted", labBill(2500)},
        // No discount, no lab address, no patient phone, age or gender: the discount, address
        // and phone lines go, and the token line keeps its empty places.
        {"pathology_bill_paragraphs_bare",
         labBill(
             0,
             [](Value v) {
                 v = withDiagnosticField(v, {u"lab"_s, u"address"_s}, u""_s);
                 for (const QString &field : {u"phone"_s, u"age"_s, u"gender"_s})
                     v = withDiagnosticField(v, {u"orderSnapshot"_s, u"patient"_s, field}, u""_s);
                 return v;
             })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(test::matchesGoldenText(golden(pathologyBillParagraphs(c.bill)),
                                            QString::fromLatin1(c.name), "the bill's paragraphs"));
    }
}

TEST(PathologyBillPrintTest, ThermalTextIs32ColumnsOn58mmAnd48Otherwise)
{
    const PathologyBill bill = labBill();
    const PathologyBillRenderer renderer;
    // Only 58 mm paper is narrow; A4 is listed to show that it takes the 48 columns too.
    for (const auto &[paper, columns] :
         {std::pair {DiagnosticPaper::mm58, 32}, std::pair {DiagnosticPaper::mm80, 48},
          std::pair {DiagnosticPaper::a4, 48}}) {
        SCOPED_TRACE(columns);
        const ThermalTextDocument text = renderer.thermalText(bill, paper);
        EXPECT_EQ(text.columns(), columns);
        // Has to stop the test here, since front() and back() of an empty list are undefined.
        ASSERT_FALSE(text.lines().empty());
        EXPECT_EQ(text.lines().front(), (ThermalTextLine {u"Sunrise Pathology"_s, true}));
        EXPECT_EQ(text.lines().back(), (ThermalTextLine {u"POWERED BY PARVELO"_s, false}));
    }
}

TEST(PathologyBillPrintTest, RollPdfsAreTheBillsTextTitledWithItsId)
{
    const QString folder = test::lookFolder(u"pathology_bill_roll"_s);
    struct Case
    {
        const char *name;
        DiagnosticPaper paper;
        int columns;
        QSizeF page;
    };
    // Page sizes are in points, 72 to the inch: 58 mm is 58 / 25.4 * 72 = 164, 80 mm is 227, and
    // the height of 567 is 200 mm.
    const Case cases[] = {
        {"58mm", DiagnosticPaper::mm58, 32, {164, 567}},
        {"80mm", DiagnosticPaper::mm80, 48, {227, 567}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rendered on the worker: the task cannot have ended when it is started.
        auto rendering = test::startTask(PathologyBillRenderer().render(labBill(), c.paper));
        EXPECT_FALSE(rendering->done());
        // The result may be taken only once the task is done, so a timeout ends the test instead
        // of reading on.
        ASSERT_TRUE(test::waitUntil([&] { return rendering->done(); }));
        const QString pdf
            = test::savedFile(folder, QString::fromLatin1(c.name) + u".pdf"_s, rendering->result());

        EXPECT_EQ(test::pdfInfoField(pdf, u"Title"_s), u"Pathology bill "_s + kBillId);
        EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
        const QSizeF page = pageSizeOf(pdf);
        EXPECT_NEAR(page.width(), c.page.width(), 1);
        EXPECT_NEAR(page.height(), c.page.height(), 1);

        const QStringList lines = test::pdfTextLines(pdf);
        // Guards the indexing from the end below.
        ASSERT_GE(lines.size(), 4);
        // The title line is counted as well: "Pathology bill " is 15 characters and the id 17,
        // which fills the 32 columns of 58 mm paper exactly. A longer id in the fixture would fail
        // this check.
        for (const QString &line : lines)
            EXPECT_LE(line.size(), c.columns) << line.toStdString();
        EXPECT_EQ(lines.first(), u"Pathology bill "_s + kBillId);
        // The bill's own last line comes just before the page footer, so nothing of the text was
        // cut off at the end.
        EXPECT_EQ(lines[lines.size() - 2], u"POWERED BY PARVELO"_s);
        EXPECT_EQ(lines.last(), u"Page 1/1"_s);
        // The default discount of 2500 paise, shown in rupees.
        EXPECT_TRUE(lines.contains(u"Discount: - Rs. 25.00"_s)) << lines.join(u'\n').toStdString();
    }
}

TEST(PathologyBillPrintTest, A4IsLosslessStripsUnderTheBillsHeaderAndFooter)
{
    auto rendering
        = test::startTask(PathologyBillRenderer().render(labBill(), DiagnosticPaper::a4));
    EXPECT_FALSE(rendering->done());
    ASSERT_TRUE(test::waitUntil([&] { return rendering->done(); }));
    const QString folder = test::lookFolder(u"pathology_bill_a4"_s);
    const QString pdf = test::savedFile(folder, u"bill.pdf"_s, rendering->result());
    // Writes the pages as PNG files next to the PDF for a person to look at; no check below reads
    // them.
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"110"_s, u"-png"_s, pdf, folder + u"/bill"_s});

    const QSizeF page = pageSizeOf(pdf);
    // A4 in points: 210 mm is 595 and 297 mm is 842.
    EXPECT_NEAR(page.width(), 595, 1);
    EXPECT_NEAR(page.height(), 842, 1);
    // Every line of the body is an image; the header and footer are the only text.
    EXPECT_EQ(test::pdfTextLines(pdf), QStringList({u"PATHOLOGY TEST BILL"_s, u"PARVELO | 1/1"_s}));

    const std::vector<test::PdfWord> words = test::pdfWords(pdf);
    ASSERT_FALSE(words.empty());
    // The first word belongs to the header, so this fixes where the header starts: 35 points from
    // the left edge and about 30 from the top.
    EXPECT_NEAR(words.front().xMin, 35, 1);
    EXPECT_NEAR(words.front().yMin, 30, 2);

    const std::vector<test::PdfImage> images = test::pdfImages(pdf);
    // A lower limit, not an equality, because a paragraph may be cut into more than one strip.
    EXPECT_GE(images.size(), pathologyBillParagraphs(labBill()).size());
    for (const test::PdfImage &image : images) {
        // pdfimages lists lossy JPEG data as "jpeg", so "image" here means the strip was not
        // stored that way.
        EXPECT_EQ(image.encoding, u"image"_s);
        // Strips have three pixels to the point across the full content width, and a fractional
        // product is rounded up to a whole pixel.
        EXPECT_EQ(image.width, int(std::ceil(DiagnosticPdfRenderer::a4ContentWidth * 3)));
    }
}

TEST(PathologyBillPrintTest, ALongA4BillFlowsOntoASecondPage)
{
    const QString pdf = test::savedFile(
        test::lookFolder(u"pathology_bill_a4_pages"_s), u"bill.pdf"_s,
        runTask(PathologyBillRenderer().render(longLabBill(30), DiagnosticPaper::a4)));
    // The loop reads page 2, so the count must be right before it runs. It also fails if 30 tests
    // spill onto a third page.
    ASSERT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"2"_s);
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        // Header and footer are repeated on both pages, and the footer's total is already known on
        // the first: 1/2, then 2/2.
        EXPECT_EQ(test::pdfTextLines(pdf, page),
                  QStringList({u"PATHOLOGY TEST BILL"_s, u"PARVELO | %1/2"_s.arg(page)}));
    }
}

} // namespace
} // namespace parvelo::pathology_bill_print_test
