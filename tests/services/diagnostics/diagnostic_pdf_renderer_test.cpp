/*
 * Builds referral and bill values from shared fixtures, turns them into print documents and checks
 * what the renderer makes of them on 58 mm, 80 mm and A4 paper. PDFs are saved to a folder for
 * each test and read back as page sizes, text lines, word positions and images; thermal strips are
 * decoded in memory. Roll PDFs are checked through their text, while A4 bodies are images, so
 * there only the header and footer can be read as words. Later tests call the paragraph step
 * directly to pin strip sizes, and then check which documents are refused and with what message.
 */
#include "services/diagnostics/diagnostic_pdf_renderer.h"

#include "models/printing/print_result.h"
#include "platform/errors.h"
#include "services/printing/print_text_renderer.h"

#include "support/async/run_task.h"
#include "support/diagnostic_documents.h"
#include "support/pdf_tools.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_pdf_renderer_test {
namespace {

using test::diagnosticBillDocument;
using test::diagnosticReferralDocument;
using test::diagnosticTest;
using test::runTask;
using test::thrownMessage;
using test::withDiagnosticField;
using test::withDiagnosticTests;

// This is kept as UTF-8 bytes, so a comparison with a QString has to go through QString::fromUtf8,
// as the table of refused documents does.
constexpr const char *kUnconfirmed = "सेव हुए टेस्ट पर्चे की पुष्टि नहीं हुई। पर्चा दोबारा खोलें।";

/// The fixture referral as token 12 of the day, for `patientName`.
Value token12Referral(const QString &patientName = u"Asha Devi"_s)
{
    // The order id carries the token number as its last part but one, so both fields change
    // together; the titles checked below show the token and the id side by side.
    Value referral = withDiagnosticField(diagnosticReferralDocument(), {u"tokenNumber"_s}, 12);
    referral = withDiagnosticField(referral, {u"orderId"_s}, u"b1_2025-03-04_12_1"_s);
    return withDiagnosticField(referral, {u"patient"_s, u"name"_s}, patientName);
}

// The value goes through DiagnosticReferral::fromMap first, so a test of a refused document must
// call this inside the lambda that catches the failure.
DiagnosticPrintDocument slipOf(const Value &referral)
{
    return DiagnosticPrintDocument(DiagnosticReferral::fromMap(referral));
}

// The order printed is the one held by the parsed bill, not a second parse of `referral`, so the
// bill and its order come from the same value.
DiagnosticPrintDocument billOf(const Value &referral)
{
    const DiagnosticBill bill = DiagnosticBill::fromMap(diagnosticBillDocument(referral));
    return DiagnosticPrintDocument(bill.order(), bill);
}

// The tests hand the returned string to the PDF tools as the file to open, so the bytes must be
// saved before anything is read back.
QString rendered(const QString &folder, const QString &name, const QByteArray &bytes)
{
    return test::savedFile(folder, name, bytes);
}

/// "164 x 567 pts" and the like as whole points.
QSizeF pageSizeOf(const QString &pdf)
{
    // The pattern is tied to the start only, so text after "pts", such as a paper name, does not
    // matter. Without a match the result is an invalid QSizeF of -1 by -1, which fails the size
    // checks instead of passing by chance.
    static const QRegularExpression size(u"^([0-9.]+) x ([0-9.]+) pts"_s);
    const QRegularExpressionMatch match = size.match(test::pdfInfoField(pdf, u"Page size"_s));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

// Draws the pages as PNG files at 110 dots an inch for a person to look at. No test reads them
// back, so a change in looks alone fails nothing here.
void renderLook(const QString &pdf, const QString &prefix)
{
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"110"_s, u"-png"_s, pdf, prefix});
}

// Each paper is tried with a slip and with a bill, from the same referral, so the roll's width
// limits are checked against both layouts.
TEST(DiagnosticPdfRendererTest, RollPdfsAreTheRomanisedSlipWithinTheRollsColumns)
{
    const QString folder = test::lookFolder(u"diagnostic_roll"_s);
    struct Case
    {
        const char *name;
        DiagnosticPaper paper;
        bool bill;
        // The most characters a printed line may have on this paper; it also decides whether the
        // title is expected on one line or two.
        int columns;
        QString title;
        // Width and height in points, compared with a tolerance of one point because the reported
        // size can have a fraction.
        QSizeF page;
    };
    // This title has 35 characters and the bill's has 34, so both need two lines in 32 columns and
    // one line in 48.
    const QString slipTitle = u"Token 12 | Order b1_2025-03-04_12_1"_s;
    const QString billTitle = u"Token 12 | Bill b1_2025-03-04_12_1"_s;
    const Case cases[] = {
        {"slip_58", DiagnosticPaper::mm58, false, 32, slipTitle, {164, 567}},
        {"slip_80", DiagnosticPaper::mm80, false, 48, slipTitle, {227, 567}},
        {"bill_58", DiagnosticPaper::mm58, true, 32, billTitle, {164, 567}},
        {"bill_80", DiagnosticPaper::mm80, true, 48, billTitle, {227, 567}},
    };
    // A Hindi name prints romanised on the roll.
    const Value referral = token12Referral(u"सुनीता देवी"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DiagnosticPrintDocument document = c.bill ? billOf(referral) : slipOf(referral);
        const QString pdf = rendered(folder, QString::fromLatin1(c.name) + u".pdf"_s,
                                     runTask(DiagnosticPdfRenderer().render(document, c.paper)));
        renderLook(pdf, folder + u'/' + QString::fromLatin1(c.name));

        EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
        const QSizeF page = pageSizeOf(pdf);
        EXPECT_NEAR(page.width(), c.page.width(), 1);
        EXPECT_NEAR(page.height(), c.page.height(), 1);

        const QStringList lines = test::pdfTextLines(pdf);
        // The checks below index from both ends of the list, so a page with too little text must
        // stop the test here.
        ASSERT_GE(lines.size(), 4);
        for (const QString &line : lines) {
            EXPECT_LE(line.size(), c.columns) << line.toStdString();
            // Only printable ASCII passes, from the space up to the tilde. One Devanagari letter
            // left in a line would fail, which is how a missed romanisation shows up.
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](QChar ch) {
                return ch.unicode() >= 0x20 && ch.unicode() < 0x7f;
            })) << line.toStdString();
        }
        // The title heads the page, wrapped to the roll where it is longer than a line.
        const int titleLines = c.title.size() > c.columns ? 2 : 1;
        // Joining with a space puts back the one lost at the line break, so on 58 mm the two
        // pieces must give the full title again.
        EXPECT_EQ(lines.mid(0, titleLines).join(u' '), c.title);
        EXPECT_EQ(lines[lines.size() - 2], u"POWERED BY PARVELO"_s);
        EXPECT_EQ(lines.last(), u"Page 1/1"_s);
        EXPECT_TRUE(lines.contains(u"Token 12 | Sunita Devi"_s)) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(c.bill ? u"CLINIC TEST BILL"_s : u"TEST ORDER"_s));
    }
}

TEST(DiagnosticPdfRendererTest, ThermalTextIsTheEnglishSlipAndTheProductLine)
{
    const DiagnosticPrintDocument slip = slipOf(token12Referral());
    const DiagnosticPdfRenderer renderer;
    // Each paper is paired with the number of columns its text must report, the same 32 and 48
    // that limit the roll PDFs.
    for (const auto &[paper, columns] :
         {std::pair {DiagnosticPaper::mm58, 32}, std::pair {DiagnosticPaper::mm80, 48}}) {
        SCOPED_TRACE(columns);
        const ThermalTextDocument text = renderer.thermalText(slip, paper);
        EXPECT_EQ(text.columns(), columns);
        ASSERT_FALSE(text.lines().empty());
        EXPECT_EQ(text.lines().back(), (ThermalTextLine {u"POWERED BY PARVELO"_s, false}));
        // The roll carries the English labels, never the Hindi ones.
        QStringList texts;
        // Only the words are gathered, so the two checks below hold whatever the second field of a
        // line is.
        for (const ThermalTextLine &line : text.lines())
            texts.push_back(line.text);
        EXPECT_TRUE(texts.contains(u"TEST ORDER"_s));
        EXPECT_TRUE(texts.contains(u"All tests prescribed by doctor"_s));
    }

    // A4 is refused on both thermal paths, but each has its own message. The image path returns a
    // task, so it is run inside the lambda for its failure to be caught there.
    EXPECT_EQ(
        thrownMessage<ArgumentError>([&] { renderer.thermalText(slip, DiagnosticPaper::a4); }),
        "Select 58 mm or 80 mm for thermal printing.");
    EXPECT_EQ(thrownMessage<ArgumentError>(
                  [&] { runTask(renderer.renderThermalImages(slip, DiagnosticPaper::a4)); }),
              "Select 58 mm or 80 mm for Bluetooth.");
}

// The whole text of the page is compared, so a body line written as text instead of drawn as an
// image would add an entry and fail.
TEST(DiagnosticPdfRendererTest, A4IsLosslessStripsUnderTheHeaderAndFooterText)
{
    const QString folder = test::lookFolder(u"diagnostic_a4"_s);
    const Value referral = token12Referral(u"सुनीता क्षत्रिय"_s);
    struct Case
    {
        const char *name;
        DiagnosticPrintDocument document;
        QString header;
    };
    const Case cases[] = {
        {"slip", slipOf(referral), u"Token 12 | Test order"_s},
        {"bill", billOf(referral), u"Token 12 | Test bill"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf
            = rendered(folder, QString::fromLatin1(c.name) + u".pdf"_s,
                       runTask(DiagnosticPdfRenderer().render(c.document, DiagnosticPaper::a4)));
        renderLook(pdf, folder + u'/' + QString::fromLatin1(c.name));

        EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
        const QSizeF page = pageSizeOf(pdf);
        EXPECT_NEAR(page.width(), 595, 1);
        EXPECT_NEAR(page.height(), 842, 1);
        // Every line of the body, Latin or Devanagari, is an image.
        EXPECT_EQ(test::pdfTextLines(pdf), QStringList({c.header, u"PARVELO | 1/1"_s}));

        // The header sits at the top margin, the footer just above the bottom one.
        const std::vector<test::PdfWord> words = test::pdfWords(pdf);
        // The first word is taken as the header's and the last as the footer's, and neither may be
        // asked for on an empty list.
        ASSERT_FALSE(words.empty());
        EXPECT_NEAR(words.front().yMin, 30, 2);
        EXPECT_NEAR(words.front().xMin, 35, 1);
        // With a page 842 points high, the top of the last word must lie between 800 and 812, that
        // is, above the 30 point margin by less than 12 points.
        EXPECT_GT(words.back().yMin, 842 - 30 - 12);
        EXPECT_LT(words.back().yMin, 842 - 30);

        const std::vector<test::PdfImage> images = test::pdfImages(pdf);
        // This is a lower bound because a long paragraph is split into several strips, each an
        // image of its own.
        ASSERT_GE(images.size(), c.document.paragraphs(false).size());
        for (const test::PdfImage &image : images) {
            // "image" is Flate; a lossy strip would read "jpeg".
            EXPECT_EQ(image.encoding, u"image"_s);
            // Three pixels a point over the content width.
            EXPECT_EQ(image.width, int(std::ceil(DiagnosticPdfRenderer::a4ContentWidth * 3)));
        }
    }
}

// Thirty tests are more than one A4 page holds, and every other one has the flag set, so both
// kinds of row take part in the page breaks.
TEST(DiagnosticPdfRendererTest, ALongA4SlipFlowsOverPagesWithTheHeaderAndFooterOnEach)
{
    ValueList tests;
    for (int i = 1; i <= 30; ++i)
        tests.push_back(diagnosticTest(u"जाँच %1 / Test %1"_s.arg(i), i % 2 == 0, 10000));
    const Value referral = withDiagnosticTests(token12Referral(), tests);
    const QString pdf
        = rendered(test::lookFolder(u"diagnostic_a4_pages"_s), u"slip.pdf"_s,
                   runTask(DiagnosticPdfRenderer().render(slipOf(referral), DiagnosticPaper::a4)));
    // If the page count cannot be read, toInt gives 0 and the next check stops the test, so the
    // loop over pages cannot pass by running zero times.
    const int pages = test::pdfInfoField(pdf, u"Pages"_s).toInt();
    ASSERT_GE(pages, 2);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        // On the second of three pages, for example, the footer must read "PARVELO | 2/3", so the
        // total has to be known when each footer is written.
        EXPECT_EQ(
            test::pdfTextLines(pdf, page),
            QStringList({u"Token 12 | Test order"_s, u"PARVELO | %1/%2"_s.arg(page).arg(pages)}));
    }
    // A strip is never cut at a page's end: every image is a whole strip of the full width.
    for (const test::PdfImage &image : test::pdfImages(pdf))
        EXPECT_EQ(image.width, int(std::ceil(DiagnosticPdfRenderer::a4ContentWidth * 3)));
}

// The widths are the pixel widths asked of every strip, 384 for 58 mm and 576 for 80 mm; the strip
// heights are left to the paragraph test below.
TEST(DiagnosticPdfRendererTest, RasterStripsAreTheHeadsWidthAtTwiceTheSize)
{
    const DiagnosticPrintDocument slip = slipOf(token12Referral(u"सुनीता देवी"_s));
    for (const auto &[paper, width] :
         {std::pair {DiagnosticPaper::mm58, 384}, std::pair {DiagnosticPaper::mm80, 576}}) {
        SCOPED_TRACE(width);
        const std::vector<QByteArray> images
            = runTask(DiagnosticPdfRenderer().renderThermalImages(slip, paper));
        // One strip or more for each English paragraph, and no product line.
        ASSERT_GE(images.size(), slip.paragraphs(true).size());
        for (const QByteArray &png : images) {
            // The format is named, so bytes that are not a PNG give a null image and the check
            // below stops before the width is compared.
            const QImage image = QImage::fromData(png, "png");
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), width);
        }
    }
}

/// The height of a strip of `lines` lines of `pixels` text with `padding` above and below.
int stripHeight(int lines, double pixels, double padding, double scale)
{
    // In the order the renderer sums them, so that the rounding up agrees.
    const double height = lines * (1.4 * pixels) + 2 * padding;
    // One line of 20 pixels with padding 4 at scale 1 gives 28 + 8 = 36. One line of 11 with
    // padding 2 at scale 3 gives 19.4 * 3 = 58.2, which rounds up to 59.
    return int(std::ceil(height * scale));
}

// Calls the paragraph step without a document around it, so each strip's size depends only on the
// text, its style, the width and the `raster` flag.
TEST(DiagnosticPdfRendererTest, ParagraphsAreDrawnAtTheirSizeOnA4AndTwiceItOnTheHead)
{
    const PrintTextRenderer renderer;
    struct Case
    {
        const char *name;
        PrintParagraph paragraph;
        double width;
        // True draws for the thermal head, with the larger pixel sizes at scale 1; false draws for
        // A4, with the point size at scale 3.
        bool raster;
        std::vector<QSize> strips;
    };
    // The cells are 13 and 9 points, so the row's expected height comes from the 13 point cell: 26
    // pixels on the head, 13 points on A4.
    const PrintParagraph row
        = PrintParagraph::row({PrintParagraph(u"City Clinic"_s, {13, true, PrintAlign::left}),
                               PrintParagraph(u"Reg. 45"_s, {9, false, PrintAlign::right})},
                              std::vector<int> {3, 2});
    // Seven lines on the head: strips of four lines and of three.
    const QString seven = u"1\n2\n3\n4\n5\n6\n7"_s;
    // Styled text doubles on the head, 13 to 26 and 9 to 18, but unstyled 11 point text is
    // expected at 20 pixels, not 22. On A4 a plain paragraph has padding 2 and a row has 4, while
    // on the head both have 4.
    const Case cases[] = {
        {"11 pt drawn at 20 px",
         PrintParagraph(u"Visit: 2025-03-04"_s),
         384,
         true,
         {{384, stripHeight(1, 20, 4, 1)}}},
        {"13 pt at 26 px",
         PrintParagraph(u"TEST ORDER"_s, {13, true, PrintAlign::left}),
         576,
         true,
         {{576, stripHeight(1, 26, 4, 1)}}},
        {"12 pt at 24 px",
         PrintParagraph(u"Token 12"_s, {12, true, PrintAlign::left}),
         384,
         true,
         {{384, stripHeight(1, 24, 4, 1)}}},
        {"9 pt at 18 px",
         PrintParagraph(u"Outside"_s, {9, false, PrintAlign::left}),
         384,
         true,
         {{384, stripHeight(1, 18, 4, 1)}}},
        {"8 pt at 16 px",
         PrintParagraph(u"Order No."_s, {8, false, PrintAlign::left}),
         384,
         true,
         {{384, stripHeight(1, 16, 4, 1)}}},
        {"four lines a strip",
         PrintParagraph(seven),
         384,
         true,
         {{384, stripHeight(4, 20, 4, 1)}, {384, stripHeight(3, 20, 4, 1)}}},
        {"a row's tallest cell on the head", row, 384, true, {{384, stripHeight(1, 26, 4, 1)}}},
        {"11 pt on A4 at three pixels a point",
         PrintParagraph(u"वजन: 60 kg"_s),
         DiagnosticPdfRenderer::a4ContentWidth,
         false,
         {{1576, stripHeight(1, 11, 2, 3)}}},
        {"four lines a strip on A4",
         PrintParagraph(seven),
         DiagnosticPdfRenderer::a4ContentWidth,
         false,
         {{1576, stripHeight(4, 11, 2, 3)}, {1576, stripHeight(3, 11, 2, 3)}}},
        {"a row on A4",
         row,
         DiagnosticPdfRenderer::a4ContentWidth,
         false,
         {{1576, stripHeight(1, 13, 4, 3)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PrintTextImage> strips = runTask(
            DiagnosticPdfRenderer::_renderParagraph(renderer, c.paragraph, c.width, c.raster));
        // Comparing the full list checks the number of strips, their order and their sizes at
        // once. Seven lines on the head must give heights of 120 and then 92.
        std::vector<QSize> sizes;
        for (const PrintTextImage &strip : strips)
            sizes.push_back(QImage::fromData(strip.pngBytes, "png").size());
        EXPECT_EQ(sizes, c.strips);
    }

    // A row whose weights do not match its cells is refused, never read past its weights.
    const PrintParagraph mismatched = PrintParagraph::row(
        {PrintParagraph(u"a"_s), PrintParagraph(u"b"_s)}, std::vector<int> {1});
    // Two cells with one weight must fail on the head and on A4 alike, with the same message.
    for (const bool raster : {true, false}) {
        SCOPED_TRACE(raster ? "head" : "A4");
        EXPECT_EQ(
            thrownMessage<PrintDocumentException>([&] {
                runTask(DiagnosticPdfRenderer::_renderParagraph(renderer, mismatched, 384, raster));
            }),
            "पर्ची की पंक्तियाँ सही नहीं हैं।");
    }
}

TEST(DiagnosticPdfRendererTest, RefusedDocumentsRenderOnNoPaper)
{
    // Text takes the place of the creation time, and the slip must then be refused on the roll and
    // on A4.
    const Value pending = withDiagnosticField(token12Referral(), {u"createdAt"_s}, u"pending"_s);
    // Devanagari has a Latin form; these characters have none.
    const Value unwritable = token12Referral(u"王小明"_s);
    struct Case
    {
        const char *name;
        Value referral;
        DiagnosticPaper paper;
        // An empty string means that the wording is not pinned and only the kind of failure
        // counts.
        QString expected;
    };
    const Case cases[] = {
        {"unconfirmed on 58 mm", pending, DiagnosticPaper::mm58, QString::fromUtf8(kUnconfirmed)},
        {"unconfirmed on A4", pending, DiagnosticPaper::a4, QString::fromUtf8(kUnconfirmed)},
        {"no Latin form on 80 mm", unwritable, DiagnosticPaper::mm80, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing, building the print document and rendering all happen inside the lambda, so a
        // refusal at any of these steps is caught.
        const auto message = thrownMessage<PrintDocumentException>(
            [&] { runTask(DiagnosticPdfRenderer().render(slipOf(c.referral), c.paper)); });
        if (c.expected.isEmpty())
            EXPECT_NE(message, test::kNothingThrown);
        else
            EXPECT_EQ(message, c.expected);
    }
    // A4 draws what the roll cannot write.
    EXPECT_FALSE(
        runTask(DiagnosticPdfRenderer().render(slipOf(unwritable), DiagnosticPaper::a4)).isEmpty());
}

} // namespace
} // namespace parvelo::diagnostic_pdf_renderer_test
