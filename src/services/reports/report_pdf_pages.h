#pragma once

#include "services/reports/report_pdf_cell.h"

#include <QFont>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace parvelo {

/// The report table's nine columns, in points, and the space inside every cell.
struct ReportPdfColumns
{
    static constexpr std::array<double, 9> widths {65, 28, 132, 86, 56, 65, 75, 104, 82};
    static constexpr double padding = 4;
    static constexpr double tableWidth = 693;
};

/// The standard PDF font of the report ("Helvetica", which the PDF writer cannot write: the
/// bundled Noto Sans, embedded) and its line height in points.
QFont reportPdfFont(double size, bool bold);
double reportPdfLineHeight(double size, bool bold);
/// The distance from a line's top to its baseline, in points.
double reportPdfAscent(double size, bool bold);

/// One block of a report PDF's body, measured before anything is painted.
struct ReportPdfBlock
{
    enum class Kind {
        text, ///< a line of PDF text with `padding` above and below
        piece, ///< a warning's piece
        space, ///< dropped where a page ends
        tableHeader, ///< the table's header row, repeated at the top of every later page
        tableRow, ///< one table row: in each column a piece or an empty box
    };

    Kind kind = Kind::space;
    double height = 0;
    QString text;
    double size = 0;
    bool bold = false;
    double padding = 0;
    std::optional<CellImage> piece;
    std::vector<std::optional<CellImage>> cells;
};

/// The report's table rows as they are added, held to its limit.
class ReportPdfTable
{
public:
    /// Table rows of one PDF, the header row included.
    static constexpr int maxRows = 4000;

    /// Adds one table row of nine boxes. ReportExportException "This PDF is too large. Choose a
    /// shorter period or export CSV." once the table would pass maxRows.
    void addRow(std::vector<std::optional<CellImage>> cells);

    /// Counting the header row.
    int rowCount() const { return int(_rows.size()) + 1; }
    std::vector<ReportPdfBlock> &rows() { return _rows; }

private:
    std::vector<ReportPdfBlock> _rows;
};

/// Where the pagination put each block: its page (-1 for a space dropped at the end of a page)
/// and its top below the body area's top.
struct ReportPdfPlacement
{
    int page = -1;
    double top = 0;
};

struct ReportPdfPages
{
    int pageCount = 1;
    /// One for each block, in order.
    std::vector<ReportPdfPlacement> placements;
    /// The table's header row again at the top of each later page the table reaches.
    std::vector<ReportPdfPlacement> headerRepeats;
};

/// A report PDF's body in page order: lines of text, spaces, warning pieces and the table.
class ReportPdfBody
{
public:
    static constexpr int maxPages = 500;

    void addText(QString text, double size, bool bold, double padding = 0);
    void addSpace(double height);
    void addPiece(CellImage piece);
    /// The header row and the table's rows after it.
    void addTable(ReportPdfTable table);

    const std::vector<ReportPdfBlock> &blocks() const { return _blocks; }

    /// Breaks the blocks into pages of `bodyHeight` points: the table only between table rows,
    /// its header row kept with the first row under it and repeated on every page it reaches.
    /// The too-large ReportExportException as soon as page maxPages + 1 would start.
    ReportPdfPages paginate(double bodyHeight) const;

    /// A table row's height: its tallest piece and the cell's space above and below.
    static double tableRowHeight(const std::vector<std::optional<CellImage>> &cells);
    static double tableHeaderHeight();

private:
    std::vector<ReportPdfBlock> _blocks;
};

} // namespace parvelo
