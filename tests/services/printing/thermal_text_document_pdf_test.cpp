// The roll slip's PDF checked from outside, with the tools a support engineer would use:
// pdfinfo for the page, qpdf for the file's soundness, pdftotext for what a reader gets back.

#include "services/printing/thermal_text_document.h"

#include "models/printing/print_result.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::thermal_text_document_pdf_test {
namespace {

using test::kNothingThrown;
using test::thrownMessage;

// PDF points in a millimetre: 72 points to the inch, 25.4 mm to the inch.
constexpr double kMillimetre = 72.0 / 25.4;
// Left edge of column 0, about 11.34 points from the paper's edge; the same margin is taken off on
// the right.
constexpr double kMargin = 4 * kMillimetre;
constexpr double kBodyColumn = 4.2; // 0.6 em at 7 pt
constexpr double kFooterColumn = 3.6; // 0.6 em at 6 pt
// About 164.4 by 566.9 points, which the tests expect to read back as 164 x 567. The 80 mm roll
// below is about 226.8 wide and reads back as 227.
const QSizeF kRoll58 {58 * kMillimetre, 200 * kMillimetre};
const QSizeF kRoll80 {80 * kMillimetre, 200 * kMillimetre};

struct ToolRun
{
    // Stays -1 when the tool did not start, did not finish or crashed, so a caller that compares
    // it with 0 fails as well.
    int exitCode = -1;
    QString out;
};

/// Runs a command-line tool to its end. A missing tool fails the test: these checks are
/// the point of the test and must never pass by being skipped.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) {
        // ADD_FAILURE is used because ASSERT macros cannot return from a function that has a
        // result; the empty run is returned by hand.
        ADD_FAILURE() << program.toStdString()
                      << " could not start; install poppler-utils and qpdf (scripts/packages.txt)";
        return {};
    }
    if (!process.waitForFinished(60'000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    ToolRun run;
    // The exit code means something only after a normal exit, so a crash is turned into -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    // A failing tool is reported here with its error output, so callers that only read the text
    // need not check the code.
    if (run.exitCode != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
    }
    return run;
}

// A word and the top left corner of its box in points, with y counted down from the top of the
// page. Expected words leave y at 0, since only text and x are compared.
struct PdfWord
{
    QString text;
    double x = 0;
    double y = 0;
};

struct PdfPage
{
    double width = 0;
    double height = 0;
    std::vector<PdfWord> words;
};

QString unescapeXml(QString text)
{
    // The ampersand has to come last. Otherwise "&amp;lt;", which stands for the text "&lt;",
    // would first become "&lt;" and then wrongly "<".
    return text.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&apos;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
}

std::vector<PdfPage> wordsOf(const QString &pdfPath)
{
    // With -bbox pdftotext writes a tag for every page and word with its box, and "-" sends that
    // to standard output. A failed run gives no text and therefore no pages.
    const ToolRun run = runTool(u"pdftotext"_s, {u"-bbox"_s, pdfPath, u"-"_s});
    static const QRegularExpression pageTag(
        uR"re(<page width="([0-9.]+)" height="([0-9.]+)">)re"_s);
    // Only the left and top edges and the text are captured. A "<" inside a word arrives escaped,
    // so the text ends at the first real one.
    static const QRegularExpression wordTag(
        uR"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[^"]+" yMax="[^"]+">([^<]*)</word>)re"_s);
    std::vector<PdfPage> pages;
    for (const QString &line : run.out.split(u'\n')) {
        if (const auto page = pageTag.match(line); page.hasMatch()) {
            // A page tag opens a new page; the words that follow belong to it until the next page
            // tag.
            pages.push_back({page.captured(1).toDouble(), page.captured(2).toDouble(), {}});
        } else if (const auto word = wordTag.match(line); word.hasMatch() && !pages.empty()) {
            pages.back().words.push_back({unescapeXml(word.captured(3)),
                                          word.captured(1).toDouble(),
                                          word.captured(2).toDouble()});
        }
    }
    // pdftotext reads side-by-side cells as separate blocks; a slip is read line by line.
    for (auto &page : pages) {
        // Sorted from top to bottom, then left to right. The comparison of y is exact, so words
        // count as one line only when their top edges are equal.
        std::stable_sort(page.words.begin(), page.words.end(), [](const auto &a, const auto &b) {
            return std::tie(a.y, a.x) < std::tie(b.y, b.x);
        });
    }
    return pages;
}

/// The words of one printed line with the left edge each must have.
void appendWords(std::vector<PdfWord> &words, const QString &line, int startColumn,
                 double columnWidth)
{
    // Splits at white space, as pdftotext does, so both sides have the same words.
    static const QRegularExpression word(uR"(\S+)"_s);
    for (auto it = word.globalMatch(line); it.hasNext();) {
        const auto match = it.next();
        // "Token 12" set right in 32 columns starts at column 24; its second word is at index 6,
        // so its left edge is 11.34 + 30 * 4.2 = 137.34 points.
        words.push_back(
            {match.captured(), kMargin + (startColumn + match.capturedStart()) * columnWidth});
    }
}

int startColumnOf(const ThermalTextLine &line, int columns)
{
    // Columns left over beside the text. For 7 characters in 32 columns that is 25, so centred
    // text starts at column 12 and the odd blank falls on the right.
    const auto free = columns - static_cast<int>(line.text.size());
    if (line.align == PrintAlign::center)
        return free / 2;
    return line.align == PrintAlign::right ? free : 0;
}

void expectWords(const std::vector<PdfWord> &actual, const std::vector<PdfWord> &expected)
{
    // Fatal, because the loop reads both lists with one index.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(expected[i].text.toStdString());
        EXPECT_EQ(actual[i].text, expected[i].text);
        // The tolerance absorbs rounding but is far below the narrowest column of 3.6 points, so
        // text shifted by one column fails.
        EXPECT_NEAR(actual[i].x, expected[i].x, 0.3);
    }
}

class ThermalPdfTest : public testing::Test
{
protected:
    QString write(const QByteArray &pdf, const QString &name = u"slip.pdf"_s)
    {
        // The folder belongs to the fixture, and each test gets a fixture of its own, so the fixed
        // default name does not clash between tests.
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile is closed and flushed when this function returns, before a tool opens the
        // path.
        EXPECT_EQ(file.write(pdf), pdf.size());
        return path;
    }

    /// Every page's words: header, that page's lines, footer, each on its column grid.
    void expectPages(const ThermalTextDocument &document, const QString &header,
                     const QString &pdfPath, const std::vector<std::size_t> &linesPerPage)
    {
        const auto pages = wordsOf(pdfPath);
        ASSERT_EQ(pages.size(), linesPerPage.size());
        // Runs on across pages and is not reset, so page two continues with the line after page
        // one's last.
        std::size_t next = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE(p + 1);
            std::vector<PdfWord> expected;
            // The header is expected on every page; an empty title adds no words.
            appendWords(expected, header, 0, kBodyColumn);
            for (std::size_t i = 0; i < linesPerPage[p]; ++i, ++next) {
                const auto &line = document.lines().at(next);
                appendWords(expected, line.text, startColumnOf(line, document.columns()),
                            kBodyColumn);
            }
            const QString page = u"Page %1/%2"_s.arg(p + 1).arg(pages.size());
            // Only pages after the first carry the "continued" mark, and the footer sits on the
            // narrower 6-point grid.
            appendWords(expected, p == 0 ? page : u"continued | "_s + page, 0, kFooterColumn);
            expectWords(pages[p].words, expected);
        }
        // Fails when the given counts leave lines of the document that were matched to no page.
        EXPECT_EQ(next, document.lines().size());
    }

    QTemporaryDir _dir;
};

// One slip that reaches the awkward cases: both weights, all three alignments, an empty line, rows
// with unequal shares, characters that XML escapes, a note that wraps, and a word of 32 letters
// that exactly fills the narrow roll.
std::vector<PrintParagraph> slipParagraphs()
{
    return {
        PrintParagraph(u"सिटी क्लिनिक"_s, {.size = 11, .bold = true, .align = PrintAlign::center}),
        PrintParagraph(u"Token 12"_s, {.size = 11, .bold = true, .align = PrintAlign::right}),
        PrintParagraph(QString()),
        PrintParagraph::row({PrintParagraph(u"मरीज"_s), PrintParagraph(u"राम कुमार"_s)},
                            std::vector<int> {1, 2}),
        PrintParagraph::row(
            {PrintParagraph(u"Fee"_s),
             PrintParagraph(u"₹300 & <cash>"_s,
                            {.size = 11, .bold = false, .align = PrintAlign::right})},
            std::vector<int> {3, 2}),
        PrintParagraph(u"A note long enough to wrap across two lines of the roll"_s),
        PrintParagraph(QString(32, u'W')),
    };
}

TEST_F(ThermalPdfTest, FiftyEightMillimetreSlipReadsBackOnTheColumnGrid)
{
    const auto document = ThermalTextDocument::fromParagraphs(slipParagraphs(), 32);
    // The Hindi title has to come out in Latin letters, both in the file's title and in the
    // printed header.
    const QString path = write(document.renderPdf(u"टोकन पर्ची"_s, kRoll58));

    const ToolRun info = runTool(u"pdfinfo"_s, {path});
    EXPECT_TRUE(info.out.contains(QRegularExpression(u"Page size: +164 x 567 pts\n"_s)))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(u"Pages: +1\n"_s)));
    EXPECT_TRUE(info.out.contains(QRegularExpression(u"Title: +Tokan Parchi\n"_s)));

    const ToolRun check = runTool(u"qpdf"_s, {u"--check"_s, path});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_TRUE(check.out.contains(u"No syntax or stream encoding errors found"_s));

    // Both weights of the bundled monospace are embedded; nothing falls back to the system.
    const ToolRun fonts = runTool(u"pdffonts"_s, {path});
    // The first two rows of pdffonts are the column names and a ruler, so the fonts start at the
    // third.
    const QStringList fontRows = fonts.out.split(u'\n', Qt::SkipEmptyParts).mid(2);
    EXPECT_GE(fontRows.size(), 2) << fonts.out.toStdString();
    for (const QString &row : fontRows) {
        EXPECT_TRUE(row.contains(u"LiberationMono"_s)) << row.toStdString();
        // The "yes" after the encoding is the column that says the font is embedded.
        EXPECT_TRUE(row.contains(QRegularExpression(u"Identity-H +yes "_s))) << row.toStdString();
    }
    EXPECT_TRUE(fonts.out.contains(u"LiberationMono-Bold"_s));

    expectPages(document, u"Tokan Parchi"_s, path, {document.lines().size()});
}

TEST_F(ThermalPdfTest, EightyMillimetreSlipHoldsFortyEightColumns)
{
    auto paragraphs = slipParagraphs();
    // Fills the wide roll from the first to the last column: 48 * 4.2 = 201.6 points within about
    // 204 between the margins.
    paragraphs.push_back(PrintParagraph(QString(48, u'M')));
    const auto document = ThermalTextDocument::fromParagraphs(paragraphs, 48);
    const QString path = write(document.renderPdf(u"Receipt"_s, kRoll80));

    EXPECT_TRUE(runTool(u"pdfinfo"_s, {path})
                    .out.contains(QRegularExpression(u"Page size: +227 x 567 pts\n"_s)));
    expectPages(document, u"Receipt"_s, path, {document.lines().size()});
}

TEST_F(ThermalPdfTest, LongSlipContinuesOnPagesOfTheSameSize)
{
    std::vector<PrintParagraph> paragraphs;
    // More lines than one 200 mm page holds, and two pages are enough for them.
    for (int i = 1; i <= 120; ++i)
        paragraphs.push_back(PrintParagraph(u"Line %1"_s.arg(i)));
    const auto document = ThermalTextDocument::fromParagraphs(paragraphs, 32);
    const QString path = write(document.renderPdf(u"Token 7"_s, kRoll58));

    const ToolRun info = runTool(u"pdfinfo"_s, {path});
    EXPECT_TRUE(info.out.contains(QRegularExpression(u"Pages: +2\n"_s))) << info.out.toStdString();
    EXPECT_EQ(runTool(u"qpdf"_s, {u"--check"_s, path}).exitCode, 0);

    const auto pages = wordsOf(path);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto &page : pages) {
        EXPECT_EQ(page.width, 164);
        EXPECT_EQ(page.height, 567);
    }
    // The page break is read from the result instead of being fixed here. Counting "Line" works
    // because neither header nor footer contains that word.
    const auto firstPageLines = static_cast<std::size_t>(
        std::count_if(pages[0].words.begin(), pages[0].words.end(),
                      [](const PdfWord &word) { return word.text == u"Line"_s; }));
    expectPages(document, u"Token 7"_s, path, {firstPageLines, 120 - firstPageLines});
    EXPECT_EQ(pages[0].words.back().text, u"1/2"_s);
    // The last footer reads "continued | Page 2/2", which is four words, so its first one is
    // fourth from the end.
    EXPECT_EQ(pages[1].words.at(pages[1].words.size() - 4).text, u"continued"_s);
}

TEST_F(ThermalPdfTest, SingleEmptyLineStillPrintsItsPage)
{
    // No column count is given, so this also shows that the default fits the 58 mm roll.
    const auto document = ThermalTextDocument::fromParagraphs({PrintParagraph(QString())});
    const QString path = write(document.renderPdf(QString(), kRoll58));
    EXPECT_EQ(runTool(u"qpdf"_s, {u"--check"_s, path}).exitCode, 0);
    // With no title and an empty line, the footer's "Page 1/1" is the only text expected.
    expectPages(document, QString(), path, {1});
}

TEST(ThermalPdfRefusalTest, RefusesAPageThatCannotHoldTheSlip)
{
    // 48 columns need 201.6 points, while the 58 mm roll has about 141 between its margins.
    const auto narrow = ThermalTextDocument::fromParagraphs({PrintParagraph(u"a"_s)}, 48);
    const auto slip = ThermalTextDocument::fromParagraphs({PrintParagraph(u"a"_s)}, 32);
    const char *wrongPaper = "थर्मल कागज का आकार सही चुनें।";
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] { narrow.renderPdf(u"T"_s, kRoll58); }),
              wrongPaper);
    // Too short for a header, one line and the footer: refused, never an endless page run.
    EXPECT_EQ(thrownMessage<PrintDocumentException>(
                  [&] { slip.renderPdf(u"T"_s, QSizeF(kRoll58.width(), 30)); }),
              wrongPaper);
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] { slip.renderPdf(u"T"_s, QSizeF(0, 0)); }),
              wrongPaper);
    // NaN fails every ordered comparison, so it needs a case besides the zero size.
    EXPECT_EQ(
        thrownMessage<PrintDocumentException>([&] { slip.renderPdf(u"T"_s, QSizeF(NAN, 500)); }),
        wrongPaper);
    // The title is romanised like the lines, so a character without a Latin form refuses the slip,
    // and the message names its code point.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] { slip.renderPdf(u"€"_s, kRoll58); }),
              "इस अक्षर (U+20AC) को अंग्रेज़ी अक्षरों में सुरक्षित रूप से नहीं लिखा जा सका। "
              "थर्मल प्रिंट के लिए इसे अंग्रेज़ी में लिखें या A4/PDF इस्तेमाल करें।");
    // The same slip, page and title print without an error, so each refusal of this slip above
    // comes from the one argument that was changed.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] { slip.renderPdf(u"T"_s, kRoll58); }),
              test::kNothingThrown);
}

TEST(ThermalPdfFontTest, ThirtyTwoColumnsFitFiftyEightAndFortyEightFitEighty)
{
    const int id
        = QFontDatabase::addApplicationFont(u":/assets/fonts/LiberationMono-Regular.ttf"_s);
    ASSERT_GE(id, 0);
    QFont font(QFontDatabase::applicationFontFamilies(id).constFirst());
    font.setPointSizeF(7);
    // Hinting could round the letter widths to whole device units and shift the average that is
    // checked below.
    font.setHintingPreference(QFont::PreferNoHinting);
    for (const auto &[pageWidth, columns] : {std::pair {58.0, 32}, std::pair {80.0, 48}}) {
        SCOPED_TRACE(columns);
        QPdfWriter writer(QString {});
        // 1440 units to the inch make 20 to a point, so a column of 4.2 points is 84 units and
        // rounding hardly matters. It is set before the metrics are made, because they depend on
        // it.
        writer.setResolution(72 * 20);
        writer.setPageSize(
            QPageSize(QSizeF(pageWidth * kMillimetre, 200 * kMillimetre), QPageSize::Point));
        const double pointsPerPixel = 72.0 / writer.resolution();
        // Given the writer as device, the metrics resolve 7 points at its resolution and not at
        // the screen's.
        const QFontMetricsF metrics(font, &writer);
        const double lineWidth = metrics.horizontalAdvance(QString(columns, u'M')) * pointsPerPixel;
        EXPECT_NEAR(lineWidth / columns, kBodyColumn, 0.01);
        const double content
            = writer.pageLayout().fullRect(QPageLayout::Point).width() - 2 * kMargin;
        // The margins leave about 141 points on the narrow roll for 134.4 of text, and about 204
        // on the wide one for 201.6.
        EXPECT_LE(lineWidth, content);
    }
    // Application fonts are shared by the whole process, so the font is taken out again for the
    // tests that follow.
    QFontDatabase::removeApplicationFont(id);
}

} // namespace
} // namespace parvelo::thermal_text_document_pdf_test
