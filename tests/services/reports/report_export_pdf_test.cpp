// The report's PDF: the pieces a cell's text becomes, the table's rows and pages with their
// limits, and the file an owner gets through the exporter, read back with the PDF tools.

#include "services/reports/report_export_pdf.h"

#include "models/business/business_clock.h"
#include "models/reports/report_csv.h"
#include "platform/errors.h"
#include "services/printing/print_font_load.h"
#include "services/reports/report_export.h"
#include "services/reports/report_export_native.h"
#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/pdf_tools.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string_view>

using namespace Qt::StringLiterals;

namespace parvelo::report_export_pdf_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

// The limits' message reaches the user unchanged through the exporter, whereas the renderer's font
// message is replaced there by the preparation text. Tests that call the renderer directly
// therefore expect kFontsMissing, and those that go through the exporter expect kNotPrepared.
const char *const kTooLarge = "This PDF is too large. Choose a shorter period or export CSV.";
const char *const kNotPrepared = "The report could not be prepared. Please retry or choose CSV.";
const char *const kFontsMissing = "The print fonts could not be loaded.";
const QDate kFirstDay(2024, 3, 4);
// This is 2024-03-05T04:45:12.345678Z, the "Read started" time looked for in the finished PDF.
const Timestamp kNow = Timestamp::fromMicros(1'709'613'912'345'678);
// A render of hundreds of pictures under the sanitizers takes a while.
constexpr auto kRenderLimit = std::chrono::seconds(240);

// A picture of n lines is n * kLine + 4 points high; the height checks below build on that.
constexpr double kLine = ReportPdfCellStyle::lineHeight;

/// A completed walk-in of `day` with a saved fee of 300, marked paid.
ReportRow tokenRow(QDate day, qint64 number, const QString &name, const QString &phone,
                   std::initializer_list<ValueMap::Entry> extra = {}, QString id = {})
{
    // The time of day follows from the number and stays between 09:00 and 18:59, so a row never
    // slips into the next day. Token 1001 gives 1001 % 600 = 401 minutes after 09:00, which is
    // 15:41.
    ValueMap token {
        {u"tokenNumber"_s, number},
        {u"customerName"_s, name},
        {u"customerPhone"_s, phone},
        {u"status"_s, u"completed"_s},
        {u"consultationFee"_s, 300},
        {u"paymentStatus"_s, u"paid"_s},
        {u"timestamp"_s, businessDayStart(day) + std::chrono::minutes(9 * 60 + number % 600)}};
    for (const auto &[key, value] : extra)
        token.insert(key, value);
    if (id.isEmpty())
        id = u"t"_s + QString::number(number);
    return ReportRow::fromToken(id, day, Value(token), Value());
}

// The second day handed to the range is exclusive: with `days` = 3 it is 2024-03-07, and the
// report's title reads "2024-03-04 to 2024-03-06".
ReportSnapshot snapshotOf(std::vector<ReportRow> rows, QStringList warnings = {}, int days = 1)
{
    return ReportSnapshot(u"owner-1"_s, ReportPeriod::range(kFirstDay, kFirstDay.addDays(days)),
                          std::move(rows), kNow, kNow, std::move(warnings));
}

/// `count` rows of one day that all read alike, so that a render lays each text out once; their
/// ids start at `firstId`.
std::vector<ReportRow> alikeRows(int count, const QString &name = u"Asha"_s, int firstId = 0)
{
    std::vector<ReportRow> rows;
    // The numbers run from 1000 to 8999 and then start over, so they keep four digits and fit the
    // token column as text instead of turning into pictures.
    for (int n = 0; n < count; ++n)
        rows.push_back(tokenRow(kFirstDay, 1000 + n % 8000, name, u"9876543210"_s, {},
                                u"r%1"_s.arg(firstId + n)));
    return rows;
}

/// A note of `lines` short lines.
QString noteOf(int lines)
{
    QStringList parts;
    for (int n = 1; n <= lines; ++n)
        parts << u"Note line %1"_s.arg(n);
    return parts.join(u'\n');
}

// Bytes that do not decode give a null image and so an empty size, which the callers' size checks
// catch.
QSize pngSize(const CellImage &piece)
{
    return QImage::fromData(piece.png(), "png").size();
}

/// Every character of `text` lands in a piece, in order; only whitespace may fall between.
void expectWholeText(const std::vector<CellImage> &pieces, const QString &text)
{
    // The end of the last piece found. For "a b" in pieces "a" and "b" it goes from 0 to 1, then
    // the gap " " is checked, and it ends at 3.
    qsizetype at = 0;
    const auto onlySpace = [](const QString &part) {
        return std::all_of(part.begin(), part.end(), [](QChar c) { return c.isSpace(); });
    };
    for (const CellImage &piece : pieces) {
        // An empty piece would be found at once at any position and prove nothing, so it is
        // allowed for empty text alone.
        ASSERT_FALSE(piece.text().isEmpty() && !text.isEmpty());
        const qsizetype found = text.indexOf(piece.text(), at);
        // A piece that is missing, or that comes out of order, gives -1 here, which is below `at`.
        ASSERT_GE(found, at) << piece.text().toStdString();
        EXPECT_TRUE(onlySpace(text.mid(at, found - at)));
        at = found + piece.text().size();
    }
    // What follows the last piece must be whitespace too, or a cut-off end would go unnoticed.
    EXPECT_TRUE(onlySpace(text.mid(at)));
}

class ReportPdfTest : public ::testing::Test
{
protected:
    // Cells are measured and drawn with the print fonts, so these are loaded once before the
    // suite's first test. The file tests derive from this fixture and inherit the step; the plain
    // TEST suites do without it.
    static void SetUpTestSuite() { runTask(PrintFontLoad::bundled().ensureLoaded()); }
};

// --- Cell pieces -------------------------------------------------------------------------

TEST_F(ReportPdfTest, EachCellIsTextOrPicturesOfItsBoxAtThreePixelsAPoint)
{
    // A cell stays text when its estimated width fits the column: 8 points a character for ASCII,
    // 5 when there are only digits and dots. "Marked paid" needs 11 * 8 = 88 points and misses 87
    // by one; "1234" needs 4 * 5 = 20 and just fits 20. A date has hyphens, so it counts at 8 and
    // becomes a picture in 57 points.
    const struct
    {
        const char *name;
        QString text;
        double width;
        bool isText;
        // The lines drawn in the picture; 0 for text cells, where it is not looked at.
        int lines;
    } cases[] = {
        {"empty text", u""_s, 20, true, 0},
        {"ASCII that fits at 8 a character", u"Saved bill"_s, 96, true, 0},
        {"ASCII one character too long", u"Marked paid"_s, 87, false, 1},
        {"four-digit token in the token column", u"1234"_s, 20, true, 0},
        {"digits and dots at 5 a character", u"1.25"_s, 20, true, 0},
        // Five digits do not fit 16 points of line either: the picture holds two lines.
        {"five-digit token", u"10001"_s, 20, false, 2},
        {"a date in the date column", u"2024-03-05"_s, 57, false, 1},
        {"a phone with +91", u"+919812345678"_s, 78, false, 1},
        {"a short Devanagari name", u"राम"_s, 116, false, 1},
        {"Hindi and English", u"सीता Devi"_s, 116, false, 1},
        {"a name and its age", u"Asha\nAge: 45 / Gender: "_s, 116, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CellImage> pieces = ReportPdfRenderer::_renderCell(c.text, c.width);
        ASSERT_EQ(pieces.size(), 1u);
        const CellImage &piece = pieces[0];
        EXPECT_EQ(piece.isImage(), !c.isText);
        // The piece keeps its source text even when it is drawn, line break included, so that the
        // tests can trace what a picture shows.
        EXPECT_EQ(piece.text(), c.text);
        // A text piece has no picture, so the checks of box and pixels below do not apply to it.
        if (c.isText) {
            EXPECT_TRUE(piece.png().isEmpty());
            continue;
        }
        EXPECT_DOUBLE_EQ(piece.width(), c.width);
        EXPECT_NEAR(piece.height(), c.lines * kLine + 4, 1e-9);
        // Both sides are rounded up to whole pixels, so a box with a fraction of a pixel is not
        // cut. A width of 57 points gives 171 pixels, the width by which the file test later finds
        // the dates.
        EXPECT_EQ(pngSize(piece),
                  QSize(int(std::ceil(c.width * 3)), int(std::ceil((c.lines * kLine + 4) * 3))));
        // Ink of #111827 on white.
        const QImage picture = QImage::fromData(piece.png(), "png");
        EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255));
        // Smoothed glyph edges are paler than the ink, so only the darkest pixel shows the real
        // colour. The search starts from white, so a blank picture fails the check.
        QRgb darkest = qRgb(255, 255, 255);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (qGray(picture.pixel(x, y)) < qGray(darkest))
                    darkest = picture.pixel(x, y);
            }
        }
        EXPECT_EQ(darkest, qRgb(0x11, 0x18, 0x27));
    }
}

// A picture holds at most twelve lines, so a long cell can be split over table rows and pages;
// thirty lines leave six for the last piece.
TEST_F(ReportPdfTest, ThirtyLinesBecomePiecesOfTwelveTwelveAndSix)
{
    const QString note = noteOf(30);
    const std::vector<CellImage> pieces = ReportPdfRenderer::_renderCell(note, 116);
    ASSERT_EQ(pieces.size(), 3u);
    const int lines[] = {12, 12, 6};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(pieces[k].height(), lines[k] * kLine + 4, 1e-9);
        EXPECT_EQ(pngSize(pieces[k]).height(), int(std::ceil((lines[k] * kLine + 4) * 3)));
        // Each line of the note has the words "Note line" once, so counting them counts the lines.
        EXPECT_EQ(pieces[k].text().count(u"Note line"_s), lines[k]);
    }
    EXPECT_TRUE(pieces[0].text().startsWith(u"Note line 1\n"_s));
    EXPECT_TRUE(pieces[1].text().startsWith(u"Note line 13\n"_s));
    EXPECT_TRUE(pieces[2].text().endsWith(u"Note line 30"_s));
    expectWholeText(pieces, note);
}

TEST_F(ReportPdfTest, AnyTextLandsInPiecesWithoutLosingACharacter)
{
    // Forty repeats are far more than twelve lines of this width can hold, so the text has to wrap
    // into a second piece.
    QString devanagari;
    for (int n = 0; n < 40; ++n)
        devanagari += u"क्षितिज प्रसाद ज्ञान "_s;
    const struct
    {
        const char *name;
        QString text;
        // The exact number of pieces, or 0 where it depends on how the font wraps the text; then
        // more than one is asked for.
        std::size_t pieces;
    } cases[] = {
        {"Devanagari wrapping past twelve lines", devanagari, 0},
        {"emoji", u"Ravi 😀 Kumar 👍🏽"_s, 1},
        {"control characters", u"a\tb\u0001c\u001fd\u007f"_s, 1},
        {"line breaks of every kind", u"first\r\nsecond\rthird\nfourth\u2028fifth"_s, 1},
        {"one word longer than the box", QString(200, u'W'), 0},
        {"only spaces and breaks", u"  \n  "_s, 1},
        {"a lone vowel sign", u"ि"_s, 1},
        {"thirty lines", noteOf(30), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CellImage> pieces = ReportPdfRenderer::_renderCell(c.text, 116);
        if (c.pieces)
            EXPECT_EQ(pieces.size(), c.pieces);
        else
            EXPECT_GT(pieces.size(), 1u);
        // Whatever the text, even one of spaces alone, each piece must be a readable picture
        // within the twelve-line height.
        for (const CellImage &piece : pieces) {
            EXPECT_TRUE(piece.isImage());
            EXPECT_LE(piece.height(), ReportPdfCellStyle::linesPerPiece * kLine + 4 + 1e-9);
            EXPECT_FALSE(pngSize(piece).isEmpty());
        }
        expectWholeText(pieces, c.text);
    }
}

TEST_F(ReportPdfTest, APictureThatCannotBeMadeFailsTheRender)
{
    // At three pixels a point this width asks for 3e12 pixels, more than an image's int size can
    // hold. The renderer must report that rather than hand back an empty picture.
    EXPECT_EQ(thrownMessage<StateError>([] { ReportPdfRenderer::_renderCell(u"राम"_s, 1e12); }),
              "Text rendering failed.");
}

// --- The table and the pages --------------------------------------------------------------

std::vector<std::optional<CellImage>> rowOfHeight(double pieceHeight)
{
    // The other columns stay unset and add no height. The bytes are not a real PNG; the layout
    // tests work with the stated box alone.
    std::vector<std::optional<CellImage>> cells(ReportPdfColumns::widths.size());
    cells[2] = CellImage::imagePiece(QByteArray("png"), 124, pieceHeight, u"x"_s);
    return cells;
}

TEST(ReportPdfTableTest, HoldsFourThousandRowsWithItsHeaderAndRefusesTheNext)
{
    ReportPdfTable table;
    // One row fewer than the limit, as the header takes a place: 3,999 rows and the header make
    // 4,000.
    for (int n = 0; n < ReportPdfTable::maxRows - 1; ++n)
        table.addRow(rowOfHeight(10));
    EXPECT_EQ(table.rowCount(), 4000);
    EXPECT_EQ(thrownMessage<ReportExportException>([&] { table.addRow(rowOfHeight(10)); }),
              kTooLarge);
    // The refused row must leave the count as it was, with nothing half added.
    EXPECT_EQ(table.rowCount(), 4000);
}

TEST(ReportPdfTableTest, ARowIsAsTallAsItsTallestPieceAndItsSpace)
{
    std::vector<std::optional<CellImage>> cells = rowOfHeight(25.6);
    cells[0] = CellImage::imagePiece(QByteArray("png"), 57, 14.8, u"d"_s);
    cells[1] = CellImage::textPiece(u"12"_s);
    // The tallest of the pieces, 25.6, decides, not their sum; the 8 points of space come on top,
    // giving 33.6.
    EXPECT_DOUBLE_EQ(ReportPdfBody::tableRowHeight(cells), 25.6 + 8);
    // A text piece has no box of its own, so its height is that of a regular line at size 8.
    EXPECT_DOUBLE_EQ(ReportPdfBody::tableRowHeight({CellImage::textPiece(u"12"_s)}),
                     reportPdfLineHeight(8, false) + 8);
}

TEST(ReportPdfPagesTest, TheTableBreaksBetweenRowsAndItsHeaderOpensEveryPageItReaches)
{
    ReportPdfBody body;
    body.addText(u"Read started"_s, 8, false);
    body.addSpace(8);
    ReportPdfTable table;
    // With their 8 points of space the rows are 68, 22.8 and 22.8 high, 113.6 for three. The
    // thirty rows come to 1,136 points and spread over several pages of 200, breaking at uneven
    // places.
    for (int n = 0; n < 30; ++n)
        table.addRow(rowOfHeight(n % 3 == 0 ? 60 : 14.8));
    body.addTable(std::move(table));
    body.addSpace(12);
    body.addText(u"Summary"_s, 12, true);

    const double pageHeight = 200;
    const ReportPdfPages pages = body.paginate(pageHeight);
    const std::vector<ReportPdfBlock> &blocks = body.blocks();
    // Placements run parallel to the blocks by index; the checks below rely on that.
    ASSERT_EQ(pages.placements.size(), blocks.size());
    const double header = ReportPdfBody::tableHeaderHeight();
    std::set<int> tablePages;
    int page = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        SCOPED_TRACE(k);
        const ReportPdfPlacement &at = pages.placements[k];
        // A negative page marks a block that is not drawn, and only a space may be left out this
        // way.
        if (at.page < 0) {
            EXPECT_EQ(blocks[k].kind, ReportPdfBlock::Kind::space);
            continue;
        }
        EXPECT_GE(at.page, page) << "in order";
        page = at.page;
        // A block is not split over two pages: its bottom edge must lie within the page, with a
        // small allowance for rounding.
        EXPECT_LE(at.top + blocks[k].height, pageHeight + 1e-9) << "whole on its page";
        if (blocks[k].kind == ReportPdfBlock::Kind::tableRow) {
            tablePages.insert(at.page);
            // The first row on a new page starts below the repeated header, not at the top, or the
            // two would overlap.
            if (k > 0 && pages.placements[k - 1].page != at.page) {
                EXPECT_DOUBLE_EQ(at.top, header) << "under the repeated header";
            }
        }
    }
    ASSERT_GE(tablePages.size(), 3u);
    std::set<int> repeated;
    // Repeats are listed apart from the blocks, since the header is a block of its own only where
    // the table begins.
    for (const ReportPdfPlacement &at : pages.headerRepeats) {
        EXPECT_DOUBLE_EQ(at.top, 0);
        repeated.insert(at.page);
    }
    // Drops the first page of the table, whose header is no repeat. The set is sorted, and the
    // size check above makes sure there is a first element to skip.
    std::set<int> later(std::next(tablePages.begin()), tablePages.end());
    EXPECT_EQ(repeated, later);
}

TEST(ReportPdfPagesTest, TheHeaderRowMovesWithTheFirstRowAndSpacesEndAPage)
{
    const double header = ReportPdfBody::tableHeaderHeight();
    ReportPdfBody body;
    // Leaves room for the header row alone, not for its first row too.
    body.addPiece(CellImage::imagePiece(QByteArray("png"), 770, 100 - header - 1, u"w"_s));
    // After the piece, header + 1 points are left on page 0. The header with its row needs header
    // + 28, so both go to page 1 together.
    ReportPdfTable table;
    table.addRow(rowOfHeight(20));
    body.addTable(std::move(table));
    // Taller than a whole page, so it cannot fit on any. It must end the page and vanish, not push
    // the summary down or leave an empty page.
    body.addSpace(500);
    body.addText(u"Summary"_s, 12, true);

    const ReportPdfPages pages = body.paginate(100);
    // The five blocks are the piece, the header, the row, the space and the summary, in that
    // order.
    ASSERT_EQ(pages.placements.size(), 5u);
    EXPECT_EQ(pages.placements[1].page, 1) << "the header went on with its row";
    EXPECT_DOUBLE_EQ(pages.placements[1].top, 0);
    EXPECT_EQ(pages.placements[2].page, 1);
    // The header block itself moved to page 1, so a repeat there would draw it twice.
    EXPECT_TRUE(pages.headerRepeats.empty());
    EXPECT_EQ(pages.placements[3].page, -1) << "a space is dropped where a page ends";
    EXPECT_EQ(pages.placements[4].page, 2);
    EXPECT_DOUBLE_EQ(pages.placements[4].top, 0);
    EXPECT_EQ(pages.pageCount, 3);
}

TEST(ReportPdfPagesTest, FiveHundredPagesAreTheMost)
{
    for (const int pagesWanted : {1, 500, 501}) {
        SCOPED_TRACE(pagesWanted);
        ReportPdfBody body;
        // Each piece fills the page height of 100 exactly, so pieces and pages are equal in
        // number, and 501 is the first count over the limit.
        for (int n = 0; n < pagesWanted; ++n)
            body.addPiece(CellImage::imagePiece(QByteArray("png"), 770, 100, u"w"_s));
        if (pagesWanted <= ReportPdfBody::maxPages)
            EXPECT_EQ(body.paginate(100).pageCount, pagesWanted);
        else
            EXPECT_EQ(thrownMessage<ReportExportException>([&] { body.paginate(100); }), kTooLarge);
    }
}

// --- The report's body ---------------------------------------------------------------------

TEST(ReportPdfCellsTest, TheNameCellCarriesAgeAndGenderUnderTheName)
{
    // The second line appears as soon as one of the two fields is there, and the missing one
    // leaves its label with nothing after it. A number keeps its kind: 45 stays "45" and 45.0
    // stays "45.0".
    const struct
    {
        const char *name;
        std::initializer_list<ValueMap::Entry> fields;
        QString cell;
    } cases[] = {
        {"neither", {}, u"Asha"_s},
        {"an age and no gender", {{u"age"_s, 45}}, u"Asha\nAge: 45 / Gender: "_s},
        {"a gender and no age", {{u"gender"_s, u"Female"_s}}, u"Asha\nAge:  / Gender: Female"_s},
        {"both, a real age kept",
         {{u"age"_s, 45.0}, {u"gender"_s, u"Male"_s}},
         u"Asha\nAge: 45.0 / Gender: Male"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QString> cells = ReportPdfRenderer::tableCells(
            tokenRow(kFirstDay, 7, u"Asha"_s, u"+919812345678"_s, c.fields));
        // One text for each column in the order of the header row: the date comes first, the name
        // is at index 2 and the payment status at 8.
        ASSERT_EQ(cells.size(), 9u);
        EXPECT_EQ(cells[2], c.cell);
        EXPECT_EQ(cells[0], u"2024-03-04"_s);
        EXPECT_EQ(cells[1], u"7"_s);
        EXPECT_EQ(cells[3], u"+919812345678"_s);
        EXPECT_EQ(cells[8], u"Marked paid"_s);
    }
}

// A row of several pieces takes as many table rows; the table's count includes its header.
TEST_F(ReportPdfTest, TableRowsAreCountedAsTheRowsAreLaidOut)
{
    // Thirteen lines make two pieces, so each of these rows takes two table rows.
    const QString twoPieces = noteOf(13);
    // The accepted case has 1999 * 2 + 1 rows and the header, 4,000 in all; the refused one has
    // 2000 * 2 and the header, one too many.
    const struct
    {
        const char *name;
        int tallRows;
        int shortRows;
        bool accepted;
    } cases[] = {
        {"4,000 table rows with the header", 1999, 1, true},
        {"4,001 table rows with the header", 2000, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReportRow> rows = alikeRows(c.tallRows, twoPieces);
        // The ids go on where the tall rows ended, so no two rows of the report share one.
        for (const ReportRow &row : alikeRows(c.shortRows, u"Asha"_s, c.tallRows))
            rows.push_back(row);
        const ReportSnapshot snapshot = snapshotOf(std::move(rows));
        // Counts rows of the report, not of the table: a row cut into two pieces adds one.
        std::atomic<int> laidOut = 0;
        if (c.accepted) {
            const ReportPdfBody body = ReportPdfRenderer::layOut(snapshot, &laidOut);
            const auto tableRows = std::count_if(
                body.blocks().begin(), body.blocks().end(),
                [](const ReportPdfBlock &b) { return b.kind == ReportPdfBlock::Kind::tableRow; });
            // The header has a block kind of its own, so it is missing from this count and is
            // added by hand.
            EXPECT_EQ(tableRows + 1, 4000);
            EXPECT_EQ(laidOut.load(), 2000);
        } else {
            EXPECT_EQ(thrownMessage<ReportExportException>(
                          [&] { ReportPdfRenderer::layOut(snapshot, &laidOut); }),
                      kTooLarge);
            // After 1,999 rows the table holds 3,999 with its header. The last row's first piece
            // makes it 4,000 and its second is refused, so that row is never counted.
            EXPECT_EQ(laidOut.load(), 1999) << "refused at the row that passed the limit";
        }
    }
}

// The limits are checked before the fonts are loaded: a renderer whose font file is missing
// still refuses a report that is too large, and fails on the font only below the limits.
TEST(ReportPdfLimitsTest, RowsAndCharactersAreCheckedBeforeTheFontsAreLoaded)
{
    // The renderer keeps a pointer to this loader, so the loader is declared first and outlives
    // it.
    PrintFontLoad missing({u":/assets/fonts/missing.ttf"_s});
    const ReportPdfRenderer renderer(&missing);
    const std::vector<ReportRow> oneRow = alikeRows(1);
    const qint64 rowCharacters = ReportPdfRenderer::characterCount(snapshotOf(oneRow));
    // Pads the one-row report with a single warning, each character of which counts as one, so the
    // total lands exactly on the wanted number. The last check of this test confirms that sum.
    const auto warningOf = [&](qint64 total) {
        return QStringList {QString(qsizetype(total - rowCharacters), u'x')};
    };
    // The font message as the outcome means that the limits were passed, since the fonts are the
    // next thing needed.
    const struct
    {
        const char *name;
        ReportSnapshot snapshot;
        const char *message;
    } cases[] = {
        {"2,000 rows", snapshotOf(alikeRows(2000)), kFontsMissing},
        {"2,001 rows", snapshotOf(alikeRows(2001)), kTooLarge},
        {"200,000 characters", snapshotOf(oneRow, warningOf(200000)), kFontsMissing},
        {"200,001 characters", snapshotOf(oneRow, warningOf(200001)), kTooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The message also tells which exception type to expect: a limit throws a
        // ReportExportException, a missing font a StateError. The string_view makes this a
        // comparison of the characters, not of two pointers.
        if (std::string_view(c.message) == kTooLarge)
            EXPECT_EQ(
                thrownMessage<ReportExportException>([&] { runTask(renderer.render(c.snapshot)); }),
                c.message);
        else
            EXPECT_EQ(thrownMessage<StateError>([&] { runTask(renderer.render(c.snapshot)); }),
                      c.message);
    }
    EXPECT_EQ(ReportPdfRenderer::characterCount(snapshotOf(oneRow, warningOf(200000))), 200000);
}

// --- The file -----------------------------------------------------------------------------

QCoro::Task<QString> documentsAt(QString path)
{
    // The path is a by-value parameter, so the coroutine keeps its own copy while it runs.
    co_return path;
}

/// Three days of a clinic: Hindi names with conjuncts and vowel signs, "+91" phones, a name
/// with an age and no gender, a name that is a note of thirty lines, a five-digit token, two
/// warnings; enough rows for the table to run over two pages.
ReportSnapshot clinicReport()
{
    const QStringList names {u"क्षितिज प्रसाद"_s, u"प्रिया शर्मा"_s, u"ज्ञानेश्वर राव"_s,
                             u"सिद्धि मिश्रा"_s,  u"Mohan Lal"_s,  u"सीता Devi"_s};
    std::vector<ReportRow> rows;
    // Names repeat every six rows and days every three. "Mohan Lal" falls on n = 4, 10, 16, 22,
    // 28, 34 and 40, seven times, which leaves 38 Hindi names for the picture count.
    for (int n = 0; n < 45; ++n) {
        const QDate day = kFirstDay.addDays(n % 3);
        const qint64 number = 1001 + n;
        // The number is padded to five digits, so 1001 gives "+919876501001". The plus sign and
        // the length turn these phones into pictures.
        rows.push_back(tokenRow(day, number, names[n % names.size()],
                                u"+9198765%1"_s.arg(number, 5, 10, QChar(u'0'))));
    }
    // The two added rows have phones of ten plain digits. At 5 points each that is 50, which fits
    // the 78 points of the column, so they stay text and the file has 45 phone pictures, not 47.
    rows.push_back(tokenRow(kFirstDay, 10001, u"Gopal Das"_s, u"9876543210"_s, {{u"age"_s, 45}}));
    rows.push_back(tokenRow(kFirstDay.addDays(1), 1100, noteOf(30), u"9876500000"_s));
    return snapshotOf(std::move(rows),
                      {u"The current default fee is unavailable. Older entries without a saved "
                       "amount remain unknown; saved bills are still included."_s,
                       u"2 tokens could not be read."_s},
                      3);
}

QString layoutText(const QString &path, int page)
{
    // The same page is given as first and last, so the text is that of one page; "-layout" keeps
    // the columns of a row on one line, which the header pattern needs.
    const ToolRun run = runTool(u"pdftotext"_s,
                                {u"-layout"_s, u"-f"_s, QString::number(page), u"-l"_s,
                                 QString::number(page), path, u"-"_s});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QString::fromUtf8(run.output);
}

class ReportPdfFileTest : public ReportPdfTest
{
protected:
    /// Exports `snapshot` as a PDF into the test's Documents folder; the saved file's path.
    QString exportPdf(const ReportSnapshot &snapshot, PrintFontLoad *fonts = nullptr,
                      ReportExportProgress progress = {})
    {
        // The folder's path is copied into the lookup, so the saver does not depend on the
        // fixture. The fonts, in contrast, are held by pointer and must live until the export
        // ends.
        const ReportExporter exporter(std::make_shared<NativeReportExport>(
                                          [path = root.path()] { return documentsAt(path); }),
                                      reportPdfRender(ReportPdfRenderer(fonts)), clock);
        const ReportExportResult result = runTask(
            exporter.exportReport(
                snapshot, ReportExportFormat::pdf, [] { return true; }, std::move(progress)),
            kRenderLimit);
        EXPECT_EQ(result.status(), ReportExportStatus::saved);
        // Without a path the result is an empty string, which the callers assert against before
        // they open the file.
        return result.path().value_or(QString());
    }

    QStringList savedFiles() const
    {
        // While no report has been saved the folder may not exist; the listing is then empty too,
        // so "no file" holds in both cases.
        return QDir(root.path() + u"/ParveloReports"_s).entryList(QDir::Files);
    }

    // The fixture is built anew for each test, so the saved files of one test are not seen by the
    // next.
    QTemporaryDir root;
    ManualClock clock {kNow};
};

TEST_F(ReportPdfFileTest, TheClinicsReportReadsBackPageByPage)
{
    const ReportSnapshot report = clinicReport();
    std::vector<std::pair<int, int>> heard;
    const QString path
        = exportPdf(report, nullptr, [&](int done, int total) { heard.emplace_back(done, total); });
    ASSERT_FALSE(path.isEmpty());
    // A copy of the PDF, and at the end its pages as pictures, are kept for a person to look at;
    // no check depends on them.
    const QString look = lookFolder(u"report_pdf"_s);
    QFile::copy(path, look + u"/clinic_report.pdf"_s);

    const ToolRun check = runTool(u"qpdf"_s, {u"--check"_s, path});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString() << check.errors.toStdString();
    EXPECT_EQ(pdfInfoField(path, u"Title"_s), u"Clinic report"_s);
    EXPECT_EQ(pdfInfoField(path, u"Creator"_s), u"Parvelo"_s);
    // The field reads like "841.89 x 595.28 pts", so part 0 is the width and part 2 the height: A4
    // on its side.
    const QStringList size = pdfInfoField(path, u"Page size"_s).split(u' ');
    ASSERT_GE(size.size(), 3);
    EXPECT_NEAR(size[0].toDouble(), 841.89, 1);
    EXPECT_NEAR(size[2].toDouble(), 595.28, 1);
    // The creator has to be in the XMP metadata as well as in the document information read above.
    const ToolRun meta = runTool(u"pdfinfo"_s, {u"-meta"_s, path});
    EXPECT_TRUE(QString::fromUtf8(meta.output)
                    .contains(QRegularExpression(u"<dc:creator>.*Parvelo.*</dc:creator>"_s,
                                                 QRegularExpression::DotMatchesEverythingOption)))
        << meta.output.toStdString();

    const int pages = pdfInfoField(path, u"Pages"_s).toInt();
    ASSERT_GE(pages, 3) << "the table runs over two pages and more";
    static const QRegularExpression headerRow(
        u"Date \\(IST\\) +Token +Patient name +Phone +Status +Time \\(IST\\) +Amount \\(INR\\) "
        "+Amount source +Payment status"_s);
    static const QRegularExpression tableRowText(u"\\b1[01]\\d\\d\\b +300 +"_s);
    QString all;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString text = layoutText(path, page);
        all += text;
        EXPECT_TRUE(text.contains(u"Clinic report - 2024-03-04 to 2024-03-06"_s));
        EXPECT_TRUE(text.contains(u"Amounts in INR. Dates and times in IST."_s));
        EXPECT_TRUE(text.contains(u"Page %1 / %2"_s.arg(page).arg(pages)));
        // A page may hold nothing but the summary, so the header row is asked for only where a
        // token with its fee of 300 is found.
        if (text.contains(tableRowText)) {
            EXPECT_TRUE(text.contains(headerRow)) << text.toStdString();
        }
    }
    EXPECT_TRUE(layoutText(path, 2).contains(headerRow)) << "repeated on page 2";
    for (const QString &line :
         {u"Read started (UTC): 2024-03-05T04:45:12.345678Z"_s,
          u"Completed billed excludes estimates and unknown/invalid amounts."_s,
          u"Marked paid is a recorded status, not verified cash collection or refunds."_s,
          u"Warning: 2 tokens could not be read."_s, u"Summary"_s})
        EXPECT_TRUE(all.contains(line)) << line.toStdString();
    EXPECT_FALSE(all.contains(u"No tokens in this period."_s));
    // Here each summary entry must be a line by itself, which is stricter than finding it
    // somewhere in the page's text.
    const QStringList lines = pdfTextLines(path);
    const std::vector<ReportSummaryLine> summary = reportExportSummary(report);
    ASSERT_EQ(summary.size(), 23u);
    for (const ReportSummaryLine &line : summary)
        EXPECT_TRUE(lines.contains(line.first + u": "_s + line.second)) << line.first.toStdString();

    // Four-digit tokens are text; the five-digit one, dates, phones and names are pictures.
    EXPECT_TRUE(all.contains(u"1001"_s));
    // Cells drawn as pictures leave no text behind, so their values must be absent here; the
    // picture counts below show that they were drawn after all.
    EXPECT_FALSE(all.contains(u"10001"_s));
    EXPECT_FALSE(all.contains(u"+9198765"_s));
    const std::vector<PdfImage> images = pdfImages(path);
    // A picture's pixel width tells its column, at three pixels a point: 60 is the token column of
    // 20 points, 171 the date and time columns of 57, 234 the phone column of 78 and 372 the name
    // column of 124.
    const auto count = [&](int width) {
        return std::count_if(images.begin(), images.end(),
                             [&](const PdfImage &image) { return image.width == width; });
    };
    for (const PdfImage &image : images)
        EXPECT_EQ(image.encoding, u"image"_s) << "lossless, never JPEG";
    const auto rows = std::ptrdiff_t(report.rows().size());
    EXPECT_EQ(count(60), 1) << "the five-digit token";
    EXPECT_EQ(count(171), 2 * rows) << "a date and a time in every row";
    EXPECT_EQ(count(234), 45) << "the +91 phones";
    // Every name but the seven "Mohan Lal" (short ASCII): 38 Hindi names, the name with its age
    // and the note in three pieces.
    EXPECT_EQ(count(372), 38 + 1 + 3) << "the names";

    // The bar heard the rows laid out, and ended on the saving.
    ASSERT_GE(heard.size(), 2u);
    // The report has 47 rows, so the calls start at (0, 47), reach (47, 47) and end with (0, 0),
    // which stands for the saving.
    EXPECT_EQ(heard.front(), std::make_pair(0, int(rows)));
    EXPECT_EQ(heard.back(), std::make_pair(0, 0));
    EXPECT_EQ(heard[heard.size() - 2], std::make_pair(int(rows), int(rows)));
    // The last call is left out, because it drops back to 0 and would break the rising order.
    for (std::size_t k = 1; k + 1 < heard.size(); ++k)
        EXPECT_GE(heard[k].first, heard[k - 1].first);

    const ToolRun fonts = runTool(u"pdffonts"_s, {path});
    // The first two lines of the output are the column titles and a rule, not fonts.
    const QStringList fontLines = QString::fromUtf8(fonts.output).split(u'\n').mid(2);
    for (const QString &line : fontLines) {
        if (line.trimmed().isEmpty())
            continue;
        EXPECT_TRUE(line.contains(u"NotoSans"_s)) << line.toStdString();
        // The column after the encoding tells whether the font is embedded, so "yes" has to follow
        // it directly.
        EXPECT_TRUE(line.contains(QRegularExpression(u"Identity-H +yes "_s))) << "embedded";
    }
    runTool(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"110"_s, path, look + u"/page"_s});
}

TEST_F(ReportPdfFileTest, AnEmptyReportIsOnePageWithTheNotesTheHeaderRowAndTheSummary)
{
    const QString path = exportPdf(snapshotOf({}));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(pdfInfoField(path, u"Pages"_s), u"1"_s);
    const QString text = layoutText(path, 1);
    for (const QString &line :
         {u"Completed billed excludes estimates and unknown/invalid amounts."_s,
          u"No tokens in this period."_s, u"Summary"_s, u"Issued: 0"_s,
          u"Completed billed (INR): 0"_s, u"Page 1 / 1"_s})
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    // The header row is drawn even without rows below it, and since no cell is drawn the file has
    // no pictures.
    EXPECT_TRUE(text.contains(QRegularExpression(u"Date \\(IST\\) +Token +Patient name"_s)));
    EXPECT_TRUE(pdfImages(path).empty());
}

TEST_F(ReportPdfFileTest, ATooLargeReportIsRefusedWithItsOwnTextAndNoFileWhileCsvStillSaves)
{
    const ReportExporter exporter(
        std::make_shared<NativeReportExport>([path = root.path()] { return documentsAt(path); }),
        reportPdfRender(), clock);
    // One row above the 2,000 that the PDF takes. The CSV export of the same snapshot has to
    // succeed, since the message tells the user to choose it.
    const ReportSnapshot year = snapshotOf(alikeRows(2001));
    EXPECT_EQ(thrownMessage<ReportExportException>([&] {
                  runTask(
                      exporter.exportReport(year, ReportExportFormat::pdf, [] { return true; }));
              }),
              kTooLarge);
    // The refusal comes before the saver has written anything, so the one file counted at the end
    // is the CSV.
    EXPECT_TRUE(savedFiles().isEmpty());
    const ReportExportResult csv
        = runTask(exporter.exportReport(year, ReportExportFormat::csv, [] { return true; }));
    EXPECT_EQ(csv.status(), ReportExportStatus::saved);
    EXPECT_EQ(savedFiles().size(), 1);
}

// A font that cannot be loaded is the preparation text; the next export loads it again.
TEST_F(ReportPdfFileTest, AFailedFontLoadIsTriedAgainByTheNextExport)
{
    // Nothing exists at this path yet, so the first load fails on this font although the other two
    // are there.
    const QString late = root.filePath(u"late.ttf"_s);
    PrintFontLoad fonts(
        {late, u":/assets/fonts/NotoSans-Regular.ttf"_s, u":/assets/fonts/NotoSans-Bold.ttf"_s});
    const ReportExporter exporter(
        std::make_shared<NativeReportExport>([path = root.path()] { return documentsAt(path); }),
        reportPdfRender(ReportPdfRenderer(&fonts)), clock);
    // A Devanagari name, so the second export really draws with the font that came late.
    const ReportSnapshot report = snapshotOf(alikeRows(3, u"सीता"_s));
    EXPECT_EQ(thrownMessage<ReportExportException>([&] {
                  runTask(
                      exporter.exportReport(report, ReportExportFormat::pdf, [] { return true; }));
              }),
              kNotPrepared);
    EXPECT_TRUE(savedFiles().isEmpty());
    // The file now appears at the path the loader already holds. The same loader and exporter are
    // used again, so the export succeeds only if the earlier failure was not remembered.
    ASSERT_TRUE(QFile::copy(u":/assets/fonts/NotoSansDevanagari-Regular.ttf"_s, late));
    const ReportExportResult saved = runTask(
        exporter.exportReport(report, ReportExportFormat::pdf, [] { return true; }), kRenderLimit);
    EXPECT_EQ(saved.status(), ReportExportStatus::saved);
    EXPECT_EQ(savedFiles().size(), 1);
}

} // namespace
} // namespace parvelo::report_export_pdf_test
