// A visitor slip: its paragraphs in both label sets, the A4 pages and the roll PDF it prints as,
// the roll text, and the print head's strips.

#include "services/visitors/visitor_token_print.h"

#include "models/printing/print_result.h"
#include "models/visitors/visitor_token_slip.h"
#include "services/printing/print_font_load.h"
#include "services/printing/print_text_renderer.h"
#include "support/async/run_task.h"
#include "support/golden_file.h"
#include "support/pdf_tools.h"
#include "support/print_paragraph_listing.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QImage>
#include <QMarginsF>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::visitor_token_print_test {
namespace {

using test::thrownMessage;

// The complete slip the tests start from. It comes back by value, so a test can overwrite a key
// without touching another test's data. Hindi and Latin values are mixed on purpose: the label set
// changes the labels, while the paragraphs keep the values as entered.
ValueMap visitorToken()
{
    return {
        {u"tokenNumber"_s, 7},
        {u"businessName"_s, u"जन सेवा कार्यालय"_s},
        {u"ownerName"_s, u"Ravi Verma"_s},
        {u"professionalDesignation"_s, u"विधायक"_s},
        {u"queueDate"_s, u"2026-12-18"_s},
        {u"customerName"_s, u"सुनीता देवी"_s},
        // Older clients stored the mobile as a number.
        {u"customerPhone"_s, qint64(9876543210)},
        {u"gender"_s, u"Female"_s},
        {u"address"_s, u"Ward 4, Rampur"_s},
    };
}

// Pairs a token map with its number. The number is passed apart from the map's own "tokenNumber",
// and it is the one that gets printed and checked: a map without that key still prints "Token No.:
// 3" when 3 is passed here, and a map holding 7 is refused when 0 is passed.
IssuedToken issued(ValueMap token = visitorToken(), qint64 number = 7)
{
    return IssuedToken(number, std::move(token));
}

// The full slip with its address replaced, for the tests where the length of one value decides the
// page count or the refusal.
IssuedToken withAddress(const QString &address)
{
    ValueMap token = visitorToken();
    token.insert(u"address"_s, address);
    return issued(std::move(token));
}

/// The listing's lines, which a failure shows one by one.
QStringList listing(const std::vector<PrintParagraph> &paragraphs)
{
    // The split drops empty pieces, so a closing newline in the listing does not add a blank entry
    // to the compared list.
    return QString::fromStdString(test::printParagraphListing(paragraphs))
        .split(u'\n', Qt::SkipEmptyParts);
}

// Reads the page size in points from the PDF's info text. When the text does not match, the result
// is a default QSizeF of -1 x -1, so the callers' size checks fail instead of passing by accident.
QSizeF pageSizeOf(const QString &pdf)
{
    // Anchored at the start but not at the end, so that a paper name after "pts" does not prevent
    // the match.
    static const QRegularExpression size(u"^([0-9.]+) x ([0-9.]+) pts"_s);
    const QRegularExpressionMatch match = size.match(test::pdfInfoField(pdf, u"Page size"_s));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

/// Renders on the worker: the task cannot have ended when it is started.
template<typename T>
T renderedOffThread(QCoro::Task<T> task)
{
    // The probe starts following the task at once, and the task runs on this thread until it first
    // suspends.
    auto rendering = test::startTask(std::move(task));
    // This must come before the wait below, which runs the event loop and lets the task finish. A
    // task that did its rendering on the calling thread without suspending would already be done
    // here.
    EXPECT_FALSE(rendering->done());
    EXPECT_TRUE(test::waitUntil([&] { return rendering->done(); }, std::chrono::seconds(60)));
    // Rethrows the task's exception if rendering failed, so the calling test fails with the real
    // cause.
    return rendering->result();
}

TEST(VisitorTokenPrintTest, TheParagraphsInBothLabelSets)
{
    // Without the second argument the labels are Hindi and the title carries both languages. The
    // mobile is stored as a number in the token and has to come out as plain digits. The gender is
    // in the token but has no paragraph.
    EXPECT_EQ(listing(visitorTokenParagraphs(issued())),
              (QStringList {
                  u"16pt bold left \"जन सेवा कार्यालय\""_s,
                  u"12pt bold left \"Ravi Verma\""_s,
                  u"11pt left \"विधायक\""_s,
                  u"12pt bold left \"विजिटर टोकन / VISITOR TOKEN\""_s,
                  u"11pt left \"तारीख: 2026-12-18\""_s,
                  u"18pt bold left \"टोकन नंबर: 7\""_s,
                  u"12pt bold left \"नाम: सुनीता देवी\""_s,
                  u"11pt left \"मोबाइल: 9876543210\""_s,
                  u"11pt left \"पता: Ward 4, Rampur\""_s,
                  u"10pt left \"कृपया अपने टोकन की घोषणा का इंतजार करें।\""_s,
              }));
    // Passing true switches the labels, the title and the closing sentence to English. Sizes,
    // weights and order stay the same, and the Devanagari values are not romanised at this stage.
    EXPECT_EQ(listing(visitorTokenParagraphs(issued(), true)),
              (QStringList {
                  u"16pt bold left \"जन सेवा कार्यालय\""_s,
                  u"12pt bold left \"Ravi Verma\""_s,
                  u"11pt left \"विधायक\""_s,
                  u"12pt bold left \"VISITOR TOKEN\""_s,
                  u"11pt left \"Date: 2026-12-18\""_s,
                  u"18pt bold left \"Token No.: 7\""_s,
                  u"12pt bold left \"Name: सुनीता देवी\""_s,
                  u"11pt left \"Mobile: 9876543210\""_s,
                  u"11pt left \"Address: Ward 4, Rampur\""_s,
                  u"10pt left \"Please wait for your token announcement.\""_s,
              }));
}

TEST(VisitorTokenPrintTest, TheConsolesCopyPrintsTheProfilesBusinessAndTheQueuesDate)
{
    // A queue token as the console lists it: no business copies, no date of its own.
    const Value queueToken(ValueMap {{u"tokenNumber"_s, 5},
                                     {u"customerName"_s, u"Asha"_s},
                                     {u"customerPhone"_s, u"9876543210"_s},
                                     {u"status"_s, u"waiting"_s}});
    const Value profile(ValueMap {{u"businessName"_s, u"Office"_s},
                                  {u"name"_s, u"Ravi Verma"_s},
                                  {u"professionalDesignation"_s, u"MLA"_s}});
    // The date has no field of its own here: 2026-12-18 is taken from the queue id
    // "owner_2026-12-18". The owner line comes from the profile's "name", not from an "ownerName"
    // as in an issued token.
    const std::optional<VisitorTokenCopy> copy
        = VisitorTokenSlip::consoleCopy(queueToken, profile, u"owner_2026-12-18"_s);
    // The copy is optional, so the test must stop here before it is dereferenced.
    ASSERT_TRUE(copy);
    const IssuedToken token(copy->tokenNumber, copy->token);
    // The queue token has no address, and the expected list has no address line: a missing value
    // drops its paragraph instead of leaving an empty label.
    EXPECT_EQ(listing(visitorTokenParagraphs(token, true)),
              (QStringList {
                  u"16pt bold left \"Office\""_s,
                  u"12pt bold left \"Ravi Verma\""_s,
                  u"11pt left \"MLA\""_s,
                  u"12pt bold left \"VISITOR TOKEN\""_s,
                  u"11pt left \"Date: 2026-12-18\""_s,
                  u"18pt bold left \"Token No.: 5\""_s,
                  u"12pt bold left \"Name: Asha\""_s,
                  u"11pt left \"Mobile: 9876543210\""_s,
                  u"10pt left \"Please wait for your token announcement.\""_s,
              }));
}

TEST(VisitorTokenPrintTest, ThePapersPageFormats)
{
    struct Case
    {
        const char *name;
        VisitorTokenPaper paper;
        // The whole sheet, margins included, which is why it is compared with the layout's full
        // rectangle.
        QSizeF millimetres;
        // One value for the four sides, in millimetres.
        double margin;
    };
    // The roll is laid out as a fixed 80 x 200 mm page without margins, not as a page that grows
    // with the slip.
    const Case cases[] = {
        {"a4", VisitorTokenPaper::a4, {210, 297}, 20},
        {"mm80", VisitorTokenPaper::mm80, {80, 200}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPageLayout format = VisitorTokenPaperSize::format(c.paper);
        EXPECT_EQ(format.orientation(), QPageLayout::Portrait);
        const QSizeF size = format.fullRect(QPageLayout::Millimeter).size();
        EXPECT_NEAR(size.width(), c.millimetres.width(), 0.01);
        EXPECT_NEAR(size.height(), c.millimetres.height(), 0.01);
        const QMarginsF margins = format.margins(QPageLayout::Millimeter);
        for (const double side : {margins.left(), margins.top(), margins.right(), margins.bottom()})
            EXPECT_NEAR(side, c.margin, 0.01);
    }
    // The strip width is the A4 width less 42.52 pt (15 mm) on each side: 595.28 - 85.04 = 510.24
    // pt. The pixel widths checked in the A4 test follow from it.
    EXPECT_NEAR(VisitorTokenPdfRenderer::a4StripWidth, 595.28 - 85.04, 0.01);
}

/// The slip's Hindi strips as the A4 body paints them, in order.
std::vector<QImage> expectedA4Strips(const IssuedToken &token)
{
    // The fonts must be loaded before renderLoaded is called, as that call returns its strips
    // directly and gives no task in which to wait for them.
    test::runTask(PrintFontLoad::bundled().ensureLoaded());
    // These options and the strip width have to match what the A4 renderer uses. A change on one
    // side alone breaks the pixel comparison, even if the page still looks right.
    const PrintTextRenderer::Options options {4, 3, PrintAlign::left, 2};
    std::vector<QImage> strips;
    for (const PrintParagraph &paragraph : visitorTokenParagraphs(token)) {
        // A paragraph can give several strips. They are appended to one flat list in reading
        // order, the order in which the PDF's images are compared.
        for (const PrintTextImage &strip :
             PrintTextRenderer::renderLoaded(paragraph.text(), paragraph.bold(), paragraph.size(),
                                             VisitorTokenPdfRenderer::a4StripWidth, options))
            strips.push_back(QImage::fromData(strip.pngBytes, "png"));
    }
    return strips;
}

/// The images of the PDF as pdfimages writes them out, in page order.
std::vector<QImage> imagesIn(const QString &pdf, const QString &folder)
{
    const QString prefix = folder + u"/image"_s;
    EXPECT_EQ(test::runTool(u"pdfimages"_s, {u"-png"_s, pdf, prefix}).exitCode, 0);
    std::vector<QImage> images;
    // The pattern leaves out the page previews that the tests write to the same folder. Sorting by
    // name gives page order because the tool numbers its files with leading zeros.
    for (const QString &name : QDir(folder).entryList({u"image-*.png"_s}, QDir::Files, QDir::Name))
        images.push_back(QImage(folder + u'/' + name));
    return images;
}

// Both images are brought to one grey format first, since QImage's comparison also looks at the
// format, and the extracted PNG may be stored differently from the rendered one. Images of
// different sizes compare as unequal.
bool samePixels(QImage a, QImage b)
{
    return a.convertToFormat(QImage::Format_Grayscale8)
        == b.convertToFormat(QImage::Format_Grayscale8);
}

TEST(VisitorTokenPrintTest, TheA4PageIsTheHindiSlipAsLosslessStripsOverTheFooter)
{
    const QString folder = test::lookFolder(u"visitor_token_a4"_s);
    const IssuedToken token = issued();
    const QString pdf = test::savedFile(folder, u"slip.pdf"_s,
                                        renderedOffThread(VisitorTokenPdfRenderer().render(token)));
    // Page pictures for looking at by eye; no check reads them.
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"110"_s, u"-png"_s, pdf, folder + u"/page"_s});

    EXPECT_EQ(test::pdfInfoField(pdf, u"Title"_s), u"Visitor token 7"_s);
    EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
    const QSizeF page = pageSizeOf(pdf);
    EXPECT_NEAR(page.width(), 595.28, 1);
    EXPECT_NEAR(page.height(), 841.89, 1);
    // Every line of the slip, Latin or Devanagari, is an image; only the footer is text.
    EXPECT_EQ(test::pdfTextLines(pdf), QStringList {u"POWERED BY PARVELO | 1/1"_s});
    const std::vector<test::PdfWord> words = test::pdfWords(pdf);
    ASSERT_FALSE(words.empty());
    // Positions grow downwards from the top of the page. With a bottom margin of 42.52 pt, the
    // footer's top edge must lie between 787.37 and 799.37 pt, that is within 12 pt above the
    // margin.
    EXPECT_GT(words.back().yMin, 841.89 - 42.52 - 12);
    EXPECT_LT(words.back().yMin, 841.89 - 42.52);

    for (const test::PdfImage &image : test::pdfImages(pdf)) {
        // "image" is Flate; a lossy strip would read "jpeg".
        EXPECT_EQ(image.encoding, u"image"_s);
        // Three pixels a point, rounded up: 510.24 * 3 = 1530.72 gives 1531 pixels.
        EXPECT_EQ(image.width, int(std::ceil(VisitorTokenPdfRenderer::a4StripWidth * 3)));
    }
    // The strips are the Hindi labels' own, pixel for pixel: the Devanagari reaches the page
    // as it was shaped.
    const std::vector<QImage> expected = expectedA4Strips(token);
    const std::vector<QImage> images = imagesIn(pdf, folder);
    // The loop below indexes both lists, so a different count has to end the test here. It also
    // catches a PDF without images, for which the loop above would check nothing.
    ASSERT_EQ(images.size(), expected.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        EXPECT_TRUE(samePixels(images[i], expected[i])) << "strip " << i;
}

TEST(VisitorTokenPrintTest, ALongAddressFlowsOverPagesEachWithItsFooter)
{
    const QString folder = test::lookFolder(u"visitor_token_a4_pages"_s);
    QString address;
    // A round adds 14 to 16 characters, depending on the digits of the number, so the address ends
    // at 9012 characters after 570 rounds. That is long enough for three pages and still under the
    // length that is refused as too long.
    for (int i = 1; address.size() < 9'000; ++i)
        address += u"गली %1 Mohalla "_s.arg(i);
    const IssuedToken token = withAddress(address);
    const QString pdf = test::savedFile(folder, u"slip.pdf"_s,
                                        renderedOffThread(VisitorTokenPdfRenderer().render(token)));
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"60"_s, u"-png"_s, pdf, folder + u"/page"_s});

    // Stops the test on a wrong count, since the loop asks for the text of pages 1 to 3 by number.
    ASSERT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"3"_s);
    for (int number = 1; number <= 3; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(test::pdfTextLines(pdf, number),
                  QStringList {u"POWERED BY PARVELO | %1/3"_s.arg(number)});
    }
    // A strip is never cut at a page's end: the pages hold the slip's strips, no more.
    EXPECT_EQ(test::pdfImages(pdf).size(), expectedA4Strips(token).size());
}

TEST(VisitorTokenPrintTest, TheRollPdfIsTheRomanisedEnglishSlip)
{
    const QString folder = test::lookFolder(u"visitor_token_roll"_s);
    const QString pdf = test::savedFile(
        folder, u"slip.pdf"_s,
        renderedOffThread(VisitorTokenPdfRenderer().render(issued(), VisitorTokenPaper::mm80)));
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"110"_s, u"-png"_s, pdf, folder + u"/page"_s});

    EXPECT_EQ(test::pdfInfoField(pdf, u"Title"_s), u"Visitor token 7"_s);
    EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
    const QSizeF page = pageSizeOf(pdf);
    // 80 mm is 226.77 pt and 200 mm is 566.93 pt.
    EXPECT_NEAR(page.width(), 226.77, 1);
    EXPECT_NEAR(page.height(), 566.93, 1);

    // Unlike the A4 page, the roll's lines are real text and can be read back from the PDF.
    const QStringList lines = test::pdfTextLines(pdf);
    // Guards the access to the first line and the last two lines below.
    ASSERT_GE(lines.size(), 4);
    for (const QString &line : lines)
        EXPECT_LE(line.size(), VisitorTokenPdfRenderer::rollColumns) << line.toStdString();
    EXPECT_EQ(lines.first(), u"Visitor token 7"_s);
    EXPECT_EQ(lines[lines.size() - 2], u"POWERED BY PARVELO"_s);
    EXPECT_EQ(lines.last(), u"Page 1/1"_s);
    // The list lookup compares whole lines, so a label and its value must stand together on one
    // line with nothing else. The romanised spellings of the Hindi values are not pinned here.
    for (const QString &expected : {u"VISITOR TOKEN"_s, u"Token No.: 7"_s, u"Date: 2026-12-18"_s,
                                    u"Mobile: 9876543210"_s, u"Address: Ward 4, Rampur"_s})
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
}

// Writes a line as "B|" or " |" plus its text, so the golden file pins the weight as well as the
// wording.
QString thermalListing(const ThermalTextDocument &document)
{
    QString out;
    for (const ThermalTextLine &line : document.lines())
        out += (line.bold ? u"B|"_s : u" |"_s) + line.text + u'\n';
    return out;
}

TEST(VisitorTokenPrintTest, TheRollTextIsTheEnglishSlipIn48Columns)
{
    // A Hindi address longer than a line: romanised and wrapped to the roll.
    ValueMap token = visitorToken();
    token.insert(u"address"_s, u"मकान 12, गांधी नगर, वार्ड 4, रामपुर, जिला बरेली, उत्तर प्रदेश"_s);
    const ThermalTextDocument text = VisitorTokenPdfRenderer::thermalText(issued(token));
    // The column count is checked on its own because the length check below would also pass for a
    // narrower document.
    EXPECT_EQ(text.columns(), 48);
    for (const ThermalTextLine &line : text.lines())
        EXPECT_LE(line.text.size(), 48) << line.text.toStdString();
    EXPECT_TRUE(
        test::matchesGoldenText(thermalListing(text), u"visitor_token_roll_48"_s, "the roll slip"));

    // The bare slip's five paragraphs and the product line.
    const ValueMap bare {{u"businessName"_s, u"Office"_s}, {u"customerName"_s, u"Asha"_s}};
    // The owner, designation, date, mobile and address are missing and leave no blank lines
    // behind. The map has no token number either; the 3 comes from the argument to issued().
    EXPECT_EQ(VisitorTokenPdfRenderer::thermalText(issued(bare, 3)).lines(),
              (std::vector<ThermalTextLine> {
                  {u"Office"_s, true},
                  {u"VISITOR TOKEN"_s, true},
                  {u"Token No.: 3"_s, true},
                  {u"Name: Asha"_s, true},
                  {u"Please wait for your token announcement."_s, false},
                  {u"POWERED BY PARVELO"_s, false},
              }));
}

TEST(VisitorTokenPrintTest, HeadStripsAreTheHindiSlipAt576Pixels)
{
    const QString folder = test::lookFolder(u"visitor_token_strips"_s);
    // The images for the print head come from the Hindi paragraphs, whereas the roll PDF and the
    // roll text use the English ones.
    const std::vector<QByteArray> strips
        = renderedOffThread(VisitorTokenPdfRenderer().renderThermalImages(issued()));
    // One strip a paragraph at least, and "POWERED BY PARVELO".
    ASSERT_GE(strips.size(), visitorTokenParagraphs(issued()).size() + 1);
    std::vector<QImage> images;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // Two-digit names such as 00.png keep the saved strips in printing order when sorted.
        test::savedFile(folder, u"%1.png"_s.arg(i, 2, 10, QChar(u'0')), strips[i]);
        images.push_back(QImage::fromData(strips[i], "png"));
        ASSERT_FALSE(images.back().isNull()) << i;
        EXPECT_EQ(images.back().width(), 576) << i;
    }
    // At twice the size, one pixel a point: the 16 pt business name is a 32 px line, the closing
    // 8 pt line a 16 px one.
    EXPECT_EQ(images.front().height(), int(std::ceil(1.4 * 32 + 2 * 4)));
    // 1.4 * 16 + 8 = 30.4, rounded up to 31 pixels.
    EXPECT_EQ(images.back().height(), int(std::ceil(1.4 * 16 + 2 * 4)));
}

TEST(VisitorTokenPrintTest, EveryFormRefusesAnIncompleteOrTooLongSlip)
{
    ValueMap unnamed = visitorToken();
    // Two spaces rather than an empty string: a name of blanks must count as missing.
    unnamed.insert(u"customerName"_s, u"  "_s);
    struct Case
    {
        const char *name;
        IssuedToken token;
        // The one message that all five forms must give for this slip.
        QString refusal;
    };
    // In the first case the map still says 7, so the refusal rests on the separately passed 0.
    const std::vector<Case> cases = {
        {"TokenNumberZero", issued(visitorToken(), 0), VisitorTokenSlipText::incomplete},
        {"BlankName", issued(unnamed), VisitorTokenSlipText::incomplete},
        {"AddressOf25000Characters", withAddress(QString(25'000, u'a')),
         VisitorTokenSlipText::tooLong},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The calls hold the case by reference and run within the same round of the loop, while it
        // is still alive.
        const std::vector<std::pair<const char *, std::function<void()>>> forms = {
            {"paragraphs", [&] { visitorTokenParagraphs(c.token, true); }},
            {"a4", [&] { test::runTask(VisitorTokenPdfRenderer().render(c.token)); }},
            {"roll",
             [&] {
                 // runTask rethrows what the task threw, so a refusal raised inside the coroutine
                 // reaches the check just like one thrown directly.
                 test::runTask(VisitorTokenPdfRenderer().render(c.token, VisitorTokenPaper::mm80));
             }},
            {"roll text", [&] { VisitorTokenPdfRenderer::thermalText(c.token); }},
            {"head strips",
             [&] { test::runTask(VisitorTokenPdfRenderer().renderThermalImages(c.token)); }},
        };
        for (const auto &[form, call] : forms) {
            SCOPED_TRACE(form);
            EXPECT_EQ(thrownMessage<PrintDocumentException>(call), c.refusal);
        }
    }
}

} // namespace
} // namespace parvelo::visitor_token_print_test
