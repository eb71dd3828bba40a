/*
 * Measures a report's text in points and breaks its body into pages before anything is painted.
 * ReportPdfTable collects rows with their heights, and ReportPdfBody takes them over behind a
 * header block, among lines of text, spaces and warning pieces. The paginate method then walks the
 * blocks once, in order, and gives each a page and a top. Heights come from font metrics, so the
 * bundled font has to be loaded before text or rows are added.
 */
#include "services/reports/report_pdf_pages.h"

#include "services/printing/print_font_load.h"
#include "services/reports/report_export_result.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>

namespace parvelo {

namespace report_pdf_pages {
namespace {

// Sums of many heights drift by far less than this.
constexpr double kTolerance = 1e-6;
constexpr double kCellTextSize = 8;

// The image gives the metrics a resolution and is never painted on: 72 / 0.0254 = 2834.6 dots a
// metre, rounded to 2835. It is made once, on first use.
QFontMetricsF pointMetrics(double size, bool bold)
{
    // At 72 dots an inch a point is a pixel: the PDF writer paints in points at that resolution.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return QFontMetricsF(reportPdfFont(size, bold), &device);
}

ReportExportException tooLarge()
{
    return ReportExportException(
        QStringLiteral("This PDF is too large. Choose a shorter period or export CSV."));
}

} // namespace
} // namespace report_pdf_pages

QFont reportPdfFont(double size, bool bold)
{
    QFont font;
    font.setFamilies({PrintFontLoad::standardFamily()});
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Plain Latin needs no shaping; without it "fi" stays two letters that PDF readers can
    // search and copy, as in a standard-font PDF.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Ascent plus descent leaves out the font's leading, so blocks stacked by this height get no extra
// gap.
double reportPdfLineHeight(double size, bool bold)
{
    const QFontMetricsF metrics = report_pdf_pages::pointMetrics(size, bold);
    return metrics.ascent() + metrics.descent();
}

double reportPdfAscent(double size, bool bold)
{
    return report_pdf_pages::pointMetrics(size, bold).ascent();
}

void ReportPdfTable::addRow(std::vector<std::optional<CellImage>> cells)
{
    // The header counts as a row: with 3998 rows added, 3999 + 1 still passes, and with 3999 the
    // next call throws. The test comes first, so a refused row leaves the table as it was.
    if (rowCount() + 1 > maxRows)
        throw report_pdf_pages::tooLarge();
    ReportPdfBlock row;
    row.kind = ReportPdfBlock::Kind::tableRow;
    // Has to come before the move below, which empties `cells`.
    row.height = ReportPdfBody::tableRowHeight(cells);
    row.cells = std::move(cells);
    _rows.push_back(std::move(row));
}

// An empty box adds no height, so a row of nothing but empty boxes is 2 * 4 = 8 points high. A
// twelve-line picture of 12 * 10.8 + 4 = 133.6 points makes a row of 141.6.
double ReportPdfBody::tableRowHeight(const std::vector<std::optional<CellImage>> &cells)
{
    const double textLine = reportPdfLineHeight(report_pdf_pages::kCellTextSize, false);
    double tallest = 0;
    for (const std::optional<CellImage> &cell : cells) {
        if (cell)
            tallest = std::max(tallest, cell->isImage() ? cell->height() : textLine);
    }
    return tallest + 2 * ReportPdfColumns::padding;
}

double ReportPdfBody::tableHeaderHeight()
{
    return reportPdfLineHeight(report_pdf_pages::kCellTextSize, true)
        + 2 * ReportPdfColumns::padding;
}

void ReportPdfBody::addText(QString text, double size, bool bold, double padding)
{
    ReportPdfBlock block;
    block.kind = ReportPdfBlock::Kind::text;
    block.height = reportPdfLineHeight(size, bold) + 2 * padding;
    block.text = std::move(text);
    block.size = size;
    block.bold = bold;
    block.padding = padding;
    _blocks.push_back(std::move(block));
}

void ReportPdfBody::addSpace(double height)
{
    ReportPdfBlock block;
    block.height = height;
    _blocks.push_back(std::move(block));
}

void ReportPdfBody::addPiece(CellImage piece)
{
    ReportPdfBlock block;
    block.kind = ReportPdfBlock::Kind::piece;
    block.height = piece.isImage() ? piece.height()
                                   : reportPdfLineHeight(report_pdf_pages::kCellTextSize, false);
    block.piece = std::move(piece);
    _blocks.push_back(std::move(block));
}

void ReportPdfBody::addTable(ReportPdfTable table)
{
    ReportPdfBlock header;
    header.kind = ReportPdfBlock::Kind::tableHeader;
    header.height = tableHeaderHeight();
    // The rows go in directly behind their header, because paginate looks at the next block to
    // keep the two together. A table without rows still gets its header.
    _blocks.push_back(std::move(header));
    std::vector<ReportPdfBlock> &rows = table.rows();
    _blocks.insert(_blocks.end(), std::make_move_iterator(rows.begin()),
                   std::make_move_iterator(rows.end()));
}

ReportPdfPages ReportPdfBody::paginate(double bodyHeight) const
{
    using Kind = ReportPdfBlock::Kind;
    ReportPdfPages pages;
    pages.placements.reserve(_blocks.size());
    double used = 0;
    // A space that did not fit ended its page: the next block starts the next one.
    bool full = false;
    // What a page holds before its first block: nothing, or the repeated header row.
    double pageStart = 0;
    double headerHeight = 0;
    bool inTable = false;
    // The tolerance keeps a block that fills the page exactly from being pushed off by rounding in
    // the sum.
    const auto fits = [&](double height) {
        return !full && used + height <= bodyHeight + report_pdf_pages::kTolerance;
    };
    const auto nextPage = [&] {
        if (pages.pageCount >= maxPages)
            throw report_pdf_pages::tooLarge();
        ++pages.pageCount;
        used = 0;
        pageStart = 0;
        full = false;
    };

    for (std::size_t index = 0; index < _blocks.size(); ++index) {
        const ReportPdfBlock &block = _blocks[index];
        if (block.kind != Kind::tableRow)
            inTable = false;
        switch (block.kind) {
        case Kind::space:
            if (!fits(block.height)) {
                full = true;
                // The empty placement, page -1, keeps placements in step with the blocks by index;
                // `continue` leaves `used` alone.
                pages.placements.push_back({});
                continue;
            }
            break;
        case Kind::tableHeader: {
            // The header row never stands alone at the foot of a page.
            const bool rowFollows
                = index + 1 < _blocks.size() && _blocks[index + 1].kind == Kind::tableRow;
            // With a body of 500 points, 470 used, a header of 20 and a row of 30, the header
            // would fit alone, but 470 + 50 passes 500 and both move on.
            const double kept = block.height + (rowFollows ? _blocks[index + 1].height : 0);
            if (!fits(kept) && (used > 0 || full))
                nextPage();
            headerHeight = block.height;
            inTable = true;
            break;
        }
        case Kind::tableRow:
            // On a page that holds no more than the repeated header, the row stays even if it is
            // too tall, since another page would offer no more room.
            if (!fits(block.height) && (used > pageStart || full)) {
                nextPage();
                if (inTable) {
                    pages.headerRepeats.push_back({pages.pageCount - 1, 0});
                    // The row now starts below the repeated header, and the page counts as empty
                    // at that height.
                    used = pageStart = headerHeight;
                }
            }
            break;
        case Kind::text:
        case Kind::piece:
            if (!fits(block.height) && (used > 0 || full))
                nextPage();
            break;
        }
        pages.placements.push_back({pages.pageCount - 1, used});
        used += block.height;
    }
    return pages;
}

} // namespace parvelo
