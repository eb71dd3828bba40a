/*
 * Renders token slips and checks the finished output: an A4 PDF, a PDF for the paper roll, PNG
 * strips for a thermal head and plain thermal text. PDF bytes go from runTask through savedPdf to
 * a file, and PDF tools then read the page count, title, text lines and embedded images back from
 * it. What the renderer writes as PDF text turns up among the text lines and the rest as images,
 * so the two lists together account for an A4 slip. Some tests pass hand-made paragraphs from
 * para, tokenBody and tokenFooter; the others start from the document that slipDocument builds.
 */
#include "services/printing/token_pdf_renderer.h"

#include "services/printing/thermal_text_document.h"

#include "models/payments/token_print_document.h"
#include "models/printing/print_result.h"
#include "platform/errors.h"

#include "support/async/run_task.h"
#include "support/pdf_tools.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace parvelo::token_pdf_renderer_test {
namespace {

using test::pdfInfoField;
using test::runTask;
using test::runTool;
using test::thrownMessage;

// Size 11, regular weight and left alignment are the defaults, so a call names just the properties
// that matter to its case.
PrintParagraph para(const QString &text, double size = 11, bool bold = false,
                    PrintAlign align = PrintAlign::left)
{
    return PrintParagraph(text, {size, bold, align});
}

// The file name is fixed, so each PDF test needs a folder of its own or it would overwrite another
// test's slip. The returned path is what the PDF tools are given.
QString savedPdf(const QString &folder, const QByteArray &bytes)
{
    return test::savedFile(folder, QStringLiteral("slip.pdf"), bytes);
}

/// The A4 paragraphs of a token slip: the header row, the patient rows, Hindi notes.
std::vector<PrintParagraph> tokenBody()
{
    // The A4 test counts this mix: four rows with 2, 2, 3 and 2 cells, four lone ASCII paragraphs
    // that come out as text and three lone Hindi ones that come out as strips. A change here
    // changes the text list or the image total there.
    return {
        PrintParagraph::row(
            {para(QStringLiteral("City Care Clinic"), 18, true),
             para(QStringLiteral("Reg. No.: MP-12345"), 11, false, PrintAlign::right)},
            std::vector<int> {3, 2}),
        para(QStringLiteral("Dr. Anil Verma")),
        para(QStringLiteral("MBBS, MD (Medicine)")),
        PrintParagraph::row({para(QStringLiteral("PATIENT NAME: राम प्रसाद क्षत्रिय"), 11, true),
                             para(QStringLiteral("MOBILE: 9876543210"))}),
        para(QStringLiteral("ADDRESS: ग्राम प्रज्ञापुर, ज्ञानगंज, कर्मनगर")),
        PrintParagraph::row({para(QStringLiteral("AGE / SEX: 42 / Male")),
                             para(QStringLiteral("WEIGHT: 70 KG")),
                             para(QStringLiteral("B.P.: 120/80"))}),
        PrintParagraph::row({para(QStringLiteral("ENTRY TYPE: FREE FOLLOW-UP (WALK-IN ENTRY)")),
                             para(QStringLiteral("DATE: 2026-12-15"))}),
        para(QStringLiteral("Rx"), 24, true),
        para(QStringLiteral("SYMPTOMS: बुखार और सिरदर्द, कमज़ोरी")),
        para(QStringLiteral("CONSULTATION FEE: Rs. 0"), 11, true),
        para(QStringLiteral("मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई मात्रा "
                            "में ही दें। निर्धारित मात्रा से अधिक न दें।"),
             9),
    };
}

std::vector<PrintParagraph> tokenFooter()
{
    // The Hindi paragraph becomes a strip; the two ASCII ones stay text and come just before the
    // page label.
    return {
        para(QStringLiteral("यह पर्चा 15 दिनों के लिये मान्य है। यह पर्चा मेडिको लीगल केस के लिये मान्य "
                            "नहीं है।"),
             9),
        para(QStringLiteral("TOKEN NO: 7"), 10, true),
        para(QStringLiteral("POWERED BY PARVELO"), 7),
    };
}

TEST(TokenPdfRenderer, ChoosesPdfTextOnlyForPrintableAsciiThatFits)
{
    struct Case
    {
        const char *name;
        QString text;
        double size;
        bool pdfText;
    };
    // The limits agree with a bound of one em a character in 515.28 pt: 46 × 11 = 506 fits, 47 ×
    // 11 = 517 does not, and 21 × 24.6 = 516.6 does not. The blank and the tilde are the two ends
    // of printable ASCII; Delete is the next code after the tilde and must be refused.
    const Case cases[] = {
        {"FortyAsciiAtEleven", QString(40, QLatin1Char('A')), 11, true},
        {"FortySixAtEleven", QString(46, QLatin1Char('A')), 11, true},
        {"FortySevenAtEleven", QString(47, QLatin1Char('A')), 11, false},
        {"Empty", QString(), 11, true},
        {"Devanagari", QStringLiteral("TOKEN क"), 11, false},
        {"NonBreakingBlank", QStringLiteral("Rs.\u00a0300"), 11, false},
        {"LineFeed", QStringLiteral("a\nb"), 11, false},
        {"Tilde", QStringLiteral("~ !"), 11, true},
        {"Delete", QStringLiteral("a\u007f"), 11, false},
        {"LargeSize", QString(21, QLatin1Char('A')), 24.6, false},
    };
    // The width is that of A4, 210 mm or 595.28 pt, less 80 pt.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TokenPdfRenderer::writesAsPdfText(c.text, c.size, 515.275590551181), c.pdfText);
    }
}

TEST(TokenPdfRenderer, A4TokenWritesAsciiAsTextAndTheRestAsLosslessStrips)
{
    const QString folder = test::lookFolder(QStringLiteral("a4_token"));
    const QByteArray bytes = runTask(
        TokenPdfRenderer().renderA4(QStringLiteral("Token 7"), tokenBody(), tokenFooter()));
    const QString pdf = savedPdf(folder, bytes);

    EXPECT_EQ(pdfInfoField(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(pdfInfoField(pdf, QStringLiteral("Title")), QStringLiteral("Token 7"));
    EXPECT_TRUE(
        pdfInfoField(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("595 x 842")));
    // Row cells are absent even when they are plain ASCII, such as the mobile number or the date,
    // because a row is drawn as strips. The last entry is the label that the renderer adds by
    // itself.
    EXPECT_EQ(test::pdfTextLines(pdf),
              QStringList({QStringLiteral("Dr. Anil Verma"), QStringLiteral("MBBS, MD (Medicine)"),
                           QStringLiteral("Rx"), QStringLiteral("CONSULTATION FEE: Rs. 0"),
                           QStringLiteral("TOKEN NO: 7"), QStringLiteral("POWERED BY PARVELO"),
                           QStringLiteral("Page 1 / 1")}));

    // Every row cell (ASCII ones included), the three Hindi paragraphs and the Hindi footer.
    const auto images = test::pdfImages(pdf);
    // Header row 2, name and mobile 2, age, weight and B.P. 3, entry type and date 2, lone Hindi
    // paragraphs 3, Hindi footer 1: 13 strips.
    EXPECT_EQ(images.size(), 2u + 2 + 3 + 2 + 3 + 1);
    // "image" is Flate; a lossy strip would read "jpeg".
    for (const test::PdfImage &image : images)
        EXPECT_EQ(image.encoding, QStringLiteral("image"));

    // The page as a person sees it; the top 120 pt stay blank.
    const test::ToolRun look
        = runTool(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                   QStringLiteral("-png"), pdf, folder + QStringLiteral("/page72")});
    ASSERT_EQ(look.exitCode, 0);
    // pdftoppm appends the page number to the prefix it is given, so the one page of this slip
    // ends in -1.
    const QImage page(folder + QStringLiteral("/page72-1.png"));
    ASSERT_FALSE(page.isNull());
    // At 72 dpi a pixel is a point, so the 119 rows copied lie inside the blank 120 pt, one row
    // short of its edge. Grayscale8 holds one byte a pixel, which lets the loop below index a scan
    // line by x.
    const QImage top
        = page.copy(0, 0, page.width(), 119).convertToFormat(QImage::Format_Grayscale8);
    int dark = 0;
    // White is 255; a pixel under 250 counts as ink, which leaves room for a slight tint.
    for (int y = 0; y < top.height(); ++y)
        for (int x = 0; x < top.width(); ++x)
            dark += top.constScanLine(y)[x] < 250;
    EXPECT_EQ(dark, 0);
    // This larger picture is for looking at; no check reads it.
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), pdf,
             folder + QStringLiteral("/page150")});
}

TEST(TokenPdfRenderer, FortyAsciiCharactersAreTextFortySevenAreAStrip)
{
    const QString folder = test::lookFolder(QStringLiteral("a4_ascii_widths"));
    const QString forty = QStringLiteral("FORTY CHARACTERS OF PLAIN ASCII TEXT 040");
    const QString fortySeven = QStringLiteral("FORTY-SEVEN CHARACTERS OF PLAIN ASCII TEXT 0047");
    // At 11 pt the limit lies between 46 and 47 characters, so a miscounted edit of either text
    // could put it on the other side and change what the test shows.
    ASSERT_EQ(forty.size(), 40);
    ASSERT_EQ(fortySeven.size(), 47);
    const QString pdf
        = savedPdf(folder,
                   runTask(TokenPdfRenderer().renderA4(QStringLiteral("Token 1"),
                                                       {para(forty), para(fortySeven)}, {})));
    EXPECT_EQ(test::pdfTextLines(pdf), QStringList({forty, QStringLiteral("Page 1 / 1")}));
    const auto images = test::pdfImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    // The strip spans the full text width at three pixels a point: 515.28 × 3 = 1545.8, rounded up
    // to 1546.
    EXPECT_EQ(images[0].width, 1546);
}

TEST(TokenPdfRenderer, LongBodyFlowsOverPagesWithTheFooterOnEach)
{
    const QString folder = test::lookFolder(QStringLiteral("a4_pages"));
    std::vector<PrintParagraph> body;
    // Each line holds Hindi, so all 60 become strips and the body adds nothing to the text lines.
    // arg fills both %1 places with the same number.
    for (int i = 1; i <= 60; ++i)
        body.push_back(para(QStringLiteral("%1. दवा की पंक्ति / medicine line %1").arg(i), 11, true));
    const QString pdf = savedPdf(
        folder,
        runTask(TokenPdfRenderer().renderA4(QStringLiteral("Token 9"), body,
                                            {para(QStringLiteral("TOKEN NO: 9"), 10, true)})));
    const int pages = pdfInfoField(pdf, QStringLiteral("Pages")).toInt();
    // A single page would leave the flow from page to page untried, so the test stops here.
    ASSERT_GE(pages, 2);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        // With a body made of strips, the text of a page is just the footer and then the label,
        // which carries the total on the first page as well.
        EXPECT_EQ(test::pdfTextLines(pdf, page),
                  QStringList({QStringLiteral("TOKEN NO: 9"),
                               QStringLiteral("Page %1 / %2").arg(page).arg(pages)}));
    }
    // One image for each of the 60 lines over all pages together: a line dropped at a page break,
    // or drawn again after it, would change the total.
    EXPECT_EQ(test::pdfImages(pdf).size(), 60u);
}

TEST(TokenPdfRenderer, RefusesRowsWhoseFlexesDoNotMatchTheCells)
{
    const auto cells
        = std::vector<PrintParagraph> {para(QStringLiteral("a")), para(QStringLiteral("b"))};
    // Two cells need two positive flexes: {1} is too short, {1, 1, 1} is too long, and {1, 0} has
    // the right length but gives one cell no share.
    for (const auto &flexes :
         {std::vector<int> {1}, std::vector<int> {1, 0}, std::vector<int> {1, 1, 1}}) {
        SCOPED_TRACE(flexes.size());
        // The row is built outside thrownMessage, so making it with bad flexes must succeed and
        // the refusal has to come from rendering.
        const std::vector<PrintParagraph> body {PrintParagraph::row(cells, flexes)};
        EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                      runTask(TokenPdfRenderer().renderA4(QStringLiteral("Token 1"), body, {}));
                  }),
                  "पर्ची की पंक्तियाँ सही नहीं हैं।");
        // The roll path must refuse the same body with the same words as the A4 path.
        EXPECT_EQ(thrownMessage<PrintDocumentException>(
                      [&] { runTask(TokenPdfRenderer().renderRollImages(body)); }),
                  "पर्ची की पंक्तियाँ सही नहीं हैं।");
    }
}

TEST(TokenPdfRenderer, RollImagesAreTheHeadsWidthAtTwiceTheSize)
{
    // The second paragraph is a row of two cells, yet three images are expected: on the roll a
    // whole row is one strip, whereas A4 draws its cells apart.
    const std::vector<PrintParagraph> paragraphs {
        para(QStringLiteral("City Care Clinic"), 13, true),
        PrintParagraph::row({para(QStringLiteral("TOKEN")),
                             para(QStringLiteral("7"), 11, true, PrintAlign::right)}),
        para(QStringLiteral("PATIENT NAME: राम प्रसाद"), 11, true),
    };
    const auto images = runTask(TokenPdfRenderer().renderRollImages(paragraphs));
    ASSERT_EQ(images.size(), 3u);
    // Each is one line at twice the paragraph's size, with a line height of 1.4 and 8 pixels more.
    // Size 13 gives 1.4 × 26 + 8 = 44.4, rounded up to 45; size 11 gives 1.4 × 22 + 8 = 38.8,
    // rounded up to 39.
    const double heights[] = {1.4 * 26 + 8, 1.4 * 22 + 8, 1.4 * 22 + 8};
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage image = QImage::fromData(images[i], "png");
        EXPECT_EQ(image.width(), 384);
        EXPECT_EQ(image.height(), int(std::ceil(heights[i])));
    }
}

TokenPrintDocument slipDocument(bool isPrescription, QStringList medicines)
{
    // The tests vary just the prescription flag and the medicines. The rest is fixed, and token
    // number 12 is what the title and TOKEN NO checks look for.
    return TokenPrintDocument({.businessName = QStringLiteral("Sehat Clinic"),
                               .ownerName = QStringLiteral("Dr. Asha Verma"),
                               .customerName = QStringLiteral("सुनीता"),
                               .phone = QStringLiteral("9812345678"),
                               .category = QStringLiteral("WALK-IN ENTRY"),
                               .date = QStringLiteral("2026-12-15"),
                               .tokenNumber = 12,
                               .isPrescription = isPrescription,
                               .prescriptionValidityDays = Value(),
                               .doctorDegree = std::nullopt,
                               .doctorRegistrationNumber = QStringLiteral("RMC-45678"),
                               .age = QStringLiteral("34"),
                               .gender = std::nullopt,
                               .weight = std::nullopt,
                               .bp = std::nullopt,
                               .address = std::nullopt,
                               .pulse = std::nullopt,
                               .spo2 = std::nullopt,
                               .bloodSugar = std::nullopt,
                               .rbs = std::nullopt,
                               .fee = QStringLiteral("300"),
                               .medicines = std::move(medicines)});
}

// Reduces paragraphs to their texts so that two lists compare by content and order. Size, weight
// and alignment are lost, so they need checks of their own.
QStringList textsOf(const std::vector<PrintParagraph> &paragraphs)
{
    QStringList texts;
    for (const PrintParagraph &paragraph : paragraphs)
        texts.push_back(paragraph.text());
    return texts;
}

TEST(TokenPdfRenderer, RollSlipAsksToWaitOnlyWhenItIsNoPrescription)
{
    struct Case
    {
        const char *name;
        bool isPrescription;
        QStringList medicines;
        bool asksToWait;
    };
    // Either the flag or a listed medicine is enough to drop the waiting line; the third case has
    // a medicine while the flag is off.
    const Case cases[] = {
        {"TokenSlip", false, {}, true},
        {"Prescription", true, {}, false},
        {"MedicinesWithoutTheFlag", false, {QStringLiteral("Paracetamol 500")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TokenPrintDocument document = slipDocument(c.isPrescription, c.medicines);
        // The expected list is built from the document's own paragraphs, so the test fixes the
        // order of body, waiting line and footer without repeating the slip's wording.
        QStringList expected = textsOf(document.paragraphs(true));
        if (c.asksToWait)
            expected.push_back(QStringLiteral("PLEASE WAIT FOR YOUR TURN"));
        expected += textsOf(document.footerParagraphs(true));
        const std::vector<PrintParagraph> roll = TokenPdfRenderer::rollParagraphs(document);
        EXPECT_EQ(textsOf(roll), expected);
        if (c.asksToWait) {
            // The waiting line follows the body directly, so the body's length is its index.
            const PrintParagraph &wait = roll[document.paragraphs(true).size()];
            EXPECT_EQ(wait.size(), 9);
            EXPECT_FALSE(wait.bold());
            EXPECT_EQ(wait.align(), PrintAlign::left);
        }
    }
}

TEST(TokenPdfRenderer, RollImagesOfASlipAreOneStripAParagraph)
{
    const TokenPrintDocument document = slipDocument(false, {});
    // The count is tied to rollParagraphs, so the waiting line has to get a strip as well.
    const auto images = runTask(TokenPdfRenderer().renderThermalImages(document));
    // Every text of this slip fits one strip of six lines.
    EXPECT_EQ(images.size(), TokenPdfRenderer::rollParagraphs(document).size());
    for (const QByteArray &png : images)
        EXPECT_EQ(QImage::fromData(png, "png").width(), 384);
}

TEST(TokenPdfRenderer, A4DocumentIsTitledWithItsTokenNumber)
{
    const QString folder = test::lookFolder(QStringLiteral("a4_document"));
    const QString pdf
        = savedPdf(folder, runTask(TokenPdfRenderer().render(slipDocument(false, {}))));
    // No title is passed in: the renderer makes it from the document's token number. Without a
    // second argument render gives A4 pages.
    EXPECT_EQ(pdfInfoField(pdf, QStringLiteral("Title")), QStringLiteral("Token 12"));
    const QStringList lines = test::pdfTextLines(pdf);
    EXPECT_TRUE(lines.contains(QStringLiteral("TOKEN NO: 12")));
    EXPECT_EQ(lines.back(), QStringLiteral("Page 1 / 1"));
    // The same token slip does get this line in its roll form, so its absence here is a property
    // of the A4 page.
    EXPECT_FALSE(lines.contains(QStringLiteral("PLEASE WAIT FOR YOUR TURN")));
}

TEST(TokenPdfRenderer, RollFormsShareTheSlipsParagraphs)
{
    const TokenPrintDocument document = slipDocument(false, {});
    const TokenPdfRenderer renderer;
    const ThermalTextDocument text = renderer.thermalText(document);
    // The text form is 32 characters wide where the strips below are 384 pixels wide. The footer
    // closes it, so no line may follow POWERED BY PARVELO.
    EXPECT_EQ(text.columns(), 32);
    EXPECT_EQ(text.lines().back().text, QStringLiteral("POWERED BY PARVELO"));

    const auto images = runTask(renderer.renderThermalImages(document));
    // One strip a paragraph: every text of this slip fits a strip of six lines.
    EXPECT_EQ(images.size(), TokenPdfRenderer::rollParagraphs(document).size());
    for (const QByteArray &png : images)
        EXPECT_EQ(QImage::fromData(png, "png").width(), 384);
}

TEST(TokenPdfRenderer, LongRollSlipContinuesOnASecondPage)
{
    QStringList medicines;
    for (int i = 1; i <= 110; ++i)
        medicines.push_back(QStringLiteral("Tab. Paracetamol 500 mg"));
    const TokenPrintDocument document = slipDocument(true, medicines);
    const TokenPdfRenderer renderer;
    // Checks the premise first: with too few lines, a missing second page would say nothing about
    // how the renderer breaks pages.
    ASSERT_GE(renderer.thermalText(document).lines().size(), 120u);
    const QString folder = test::lookFolder(QStringLiteral("roll_pages"));
    const QString pdf = savedPdf(folder, runTask(renderer.render(document, true)));
    EXPECT_EQ(pdfInfoField(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
    // Roll labels differ from the A4 ones: there are no blanks around the slash, and the second
    // page's label begins with "continued".
    EXPECT_EQ(test::pdfTextLines(pdf, 1).back(), QStringLiteral("Page 1/2"));
    EXPECT_EQ(test::pdfTextLines(pdf, 2).back(), QStringLiteral("continued | Page 2/2"));
}

} // namespace
} // namespace parvelo::token_pdf_renderer_test
