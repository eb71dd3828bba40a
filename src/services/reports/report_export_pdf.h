#pragma once

#include "models/reports/report_snapshot.h"
#include "services/reports/report_export.h"
#include "services/reports/report_export_result.h"
#include "services/reports/report_pdf_cell.h"
#include "services/reports/report_pdf_pages.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <vector>

namespace parvelo {

class PrintFontLoad;

/// A loaded report as a landscape A4 PDF for the owner to keep or print: the period's title and
/// "Page n / N" on every page, the report's notes and warnings, one table of every token (its
/// header row on every page it reaches) and the summary. Text that is not short printable ASCII
/// (Hindi names, dates, phones with "+91") is placed as lossless pictures, so that it reads the
/// same on every PC. Holds no report; renders share the process's one font load.
class ReportPdfRenderer final
{
public:
    static constexpr int maxRows = 2000;
    static constexpr qint64 maxCharacters = 200000;
    /// Warnings are laid out this wide.
    static constexpr double warningWidth = 770;

    explicit ReportPdfRenderer(PrintFontLoad *fonts = nullptr);

    /// The PDF bytes of `snapshot`. A report past a limit (more than maxRows rows or
    /// maxCharacters characters, checked before the fonts are loaded; more table rows or pages
    /// than the PDF holds) is refused with ReportExportException "This PDF is too large. Choose
    /// a shorter period or export CSV." before anything is painted. Other failures are the font
    /// load's, the layout's or the pictures'. Laying out, rasterising and writing run on the
    /// document worker; `progress` hears the rows laid out of the report's rows on this thread.
    QCoro::Task<QByteArray> render(ReportSnapshot snapshot,
                                   ReportExportProgress progress = {}) const;

    /// The pieces of `text` in a box `width` points wide (see reportPdfCellPieces). The fonts
    /// must be loaded.
    static std::vector<CellImage> _renderCell(const QString &text, double width);

    /// The report's characters: its warnings and the 13 export cells of every row, in UTF-16
    /// units.
    static qint64 characterCount(const ReportSnapshot &snapshot);
    /// The too-large refusal for a report of more rows or characters than a PDF takes.
    static void checkSize(const ReportSnapshot &snapshot);
    /// The nine cells the table shows of each row: the name cell adds "Age: … / Gender: …"
    /// under the name when either is stored.
    static std::vector<QString> tableCells(const ReportRow &row);
    /// The body, measured: notes, warnings, the table and the summary. Counts each report row
    /// laid out in `rowsLaidOut`. The fonts must be loaded.
    static ReportPdfBody layOut(const ReportSnapshot &snapshot,
                                std::atomic<int> *rowsLaidOut = nullptr);
    /// The whole document; the fonts must be loaded. Any thread.
    static QByteArray renderLoaded(const ReportSnapshot &snapshot,
                                   std::atomic<int> *rowsLaidOut = nullptr);

private:
    PrintFontLoad *_fonts;
};

/// `renderer` as the exporter and the report screen take it.
ReportPdfRender reportPdfRender(ReportPdfRenderer renderer = ReportPdfRenderer());

} // namespace parvelo
