/*
 * Turns a loaded report into the bytes of a landscape A4 PDF. render() refuses oversized reports,
 * waits for the fonts, then hands renderLoaded() to the document worker while a timer passes the
 * worker's row counter on to `progress`. renderLoaded() measures the whole content into a
 * ReportPdfBody, splits it into pages and paints last, so the page total is known before page 1 is
 * drawn. Pagination and painting take their heights from the same helpers, which keeps title, body
 * and footer from overlapping.
 */
#include "services/reports/report_export_pdf.h"

#include "models/reports/report_csv.h"
#include "platform/errors.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"

#include <QBuffer>
#include <QColor>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace report_export_pdf {
namespace {

// Sizes are in points. They feed both the height helpers and paint(), so a change here moves the
// page breaks as well as the drawing.
constexpr double kMargin = 24;
constexpr double kTitleSize = 14;
constexpr double kTitleGap = 8;
constexpr double kFooterSize = 8;
constexpr double kFooterGap = 6;
constexpr double kCellTextSize = 8;
constexpr double kGridLine = 0.4;
// The bar moves often enough to be seen moving, and the worker is never waited on.
constexpr int kProgressIntervalMs = 50;

const QColor kGrid(0xBD, 0xBD, 0xBD);
const QColor kHeaderFill(0xEE, 0xEE, 0xEE);

// Returned rather than thrown, so each caller writes the `throw` itself. Being a
// ReportExportException, its text reaches the user unchanged.
ReportExportException tooLarge()
{
    return ReportExportException(
        u"This PDF is too large. Choose a shorter period or export CSV."_s);
}

// A StateError, not a ReportExportException: the exporter replaces this text with its own general
// message.
StateError notWritten()
{
    return StateError(u"The PDF could not be written."_s);
}

// QPdfWriter has no author field: the author goes into the document's XMP metadata.
QByteArray xmpMetadata()
{
    // The title and the creator tool repeat what paint() gives to setTitle() and setCreator();
    // change them together or the document describes itself in two ways.
    return QByteArrayLiteral(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Clinic report</rdf:li></rdf:Alt>"
        "</dc:title>\n"
        "<dc:creator><rdf:Seq><rdf:li>Parvelo</rdf:li></rdf:Seq></dc:creator>\n"
        "<xmp:CreatorTool>Parvelo</xmp:CreatorTool>\n"
        "</rdf:Description>\n"
        "</rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>");
}

// The layout has no margins of its own, so the painter's origin is the corner of the sheet.
// kMargin is added by hand wherever something is placed.
QPageLayout pageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Point);
}

/// The page as the PDF writer makes it: it writes whole points, 842 × 595 for landscape A4.
QSizeF pageSize()
{
    return pageLayout().fullRectPoints().size().toSizeF();
}

// The size and bold flag must match those paint() draws the title with, or the body starts at the
// wrong height.
double titleHeight()
{
    return reportPdfLineHeight(kTitleSize, true) + kTitleGap;
}

double footerHeight()
{
    return kFooterGap + reportPdfLineHeight(kFooterSize, false);
}

// The height paginate() may fill on each page: 595 points less two margins of 24 leaves 547, from
// which the title and footer with their gaps are taken. Placements are relative to the top of this
// area, and paint() adds `bodyTop` to them.
double bodyHeight()
{
    return pageSize().height() - 2 * kMargin - titleHeight() - footerHeight();
}

/// Within one render a text is laid out once for each width it is shown at.
class PieceCache
{
public:
    /// A copy: the hash moves its values as it grows, and the pieces' bytes are shared.
    std::vector<CellImage> pieces(const QString &text, double width)
    {
        // The width is an exact floating-point key. That works because callers compute a column's
        // width by the same expression each time; a width differing by a rounding error would
        // merely be laid out again.
        QHash<QString, std::vector<CellImage>> &ofWidth = _byWidth[width];
        auto found = ofWidth.find(text);
        if (found == ofWidth.end())
            found = ofWidth.insert(text, ReportPdfRenderer::_renderCell(text, width));
        return *found;
    }

private:
    std::map<double, QHash<QString, std::vector<CellImage>>> _byWidth;
};

/// Decodes each picture where it is painted. A picture shown more than once (a date, a status)
/// is decoded once and kept until its last use: the PDF writer stores one image for one QImage.
class DecodedPictures
{
public:
    // Counts how often each picture will be painted. The key is the address of the PNG bytes,
    // which copies of one QByteArray share, so pieces repeated from PieceCache meet on one entry.
    // The blocks must therefore stay alive and unchanged while this object is used.
    explicit DecodedPictures(const std::vector<ReportPdfBlock> &blocks)
    {
        const auto count = [this](const std::optional<CellImage> &piece) {
            if (piece && piece->isImage())
                ++_uses[piece->png().constData()].remaining;
        };
        for (const ReportPdfBlock &block : blocks) {
            count(block.piece);
            for (const std::optional<CellImage> &cell : block.cells)
                count(cell);
        }
    }

    // Must be called once per painted picture, as the constructor counted them. For a date shown
    // three times, the first call decodes and keeps the image with 2 uses left, the second returns
    // it with 1 left, and the third returns it and drops the entry.
    QImage take(const CellImage &piece)
    {
        const auto found = _uses.find(piece.png().constData());
        if (found == _uses.end())
            return QImage::fromData(piece.png(), "png");
        Use &use = found->second;
        // A local copy, because erasing the entry below destroys `use` along with the image in it.
        QImage image = use.image.isNull() ? QImage::fromData(piece.png(), "png") : use.image;
        if (--use.remaining <= 0)
            _uses.erase(found);
        else
            use.image = image;
        return image;
    }

private:
    struct Use
    {
        int remaining = 0;
        QImage image;
    };
    std::unordered_map<const char *, Use> _uses;
};

class PagePainter
{
public:
    // The export has more columns than the table, so the header is cut to the columns that have a
    // width. The painter is held by reference and must outlive this object.
    PagePainter(QPainter &painter, const std::vector<ReportPdfBlock> &blocks)
        : _painter(painter)
        , _pictures(blocks)
        , _header(reportExportHeader().mid(0, int(ReportPdfColumns::widths.size())))
    { }

    void text(const QString &text, double size, bool bold, QPointF topLeft)
    {
        _painter.setFont(reportPdfFont(size, bold));
        _painter.setPen(Qt::black);
        // drawText() takes the baseline, while callers give the top of the line; the ascent
        // bridges the two.
        _painter.drawText(QPointF(topLeft.x(), topLeft.y() + reportPdfAscent(size, bold)), text);
    }

    void rightAligned(const QString &text, double size, double right, double top)
    {
        const QFont font = reportPdfFont(size, false);
        // Measured for the painter's own device, so that the width is in the page's points and not
        // in the screen's pixels.
        const double width = QFontMetricsF(font, _painter.device()).horizontalAdvance(text);
        this->text(text, size, false, QPointF(right - width, top));
    }

    void piece(const CellImage &piece, QPointF topLeft)
    {
        if (!piece.isImage()) {
            text(piece.text(), kCellTextSize, false, topLeft);
            return;
        }
        const QImage image = _pictures.take(piece);
        if (image.isNull())
            throw StateError(u"Text rendering failed."_s);
        // The picture holds more pixels than its size in points, by the cell style's scale.
        // Drawing it into a rectangle of its point size turns the surplus into sharpness.
        _painter.drawImage(QRectF(topLeft, QSizeF(piece.width(), piece.height())), image);
    }

    void tableHeader(double left, double top, double height)
    {
        double x = left;
        for (std::size_t k = 0; k < ReportPdfColumns::widths.size(); ++k) {
            const double width = ReportPdfColumns::widths[k];
            _painter.fillRect(QRectF(x, top, width, height), kHeaderFill);
            text(_header[int(k)], kCellTextSize, true,
                 QPointF(x + ReportPdfColumns::padding, top + ReportPdfColumns::padding));
            x += width;
        }
        // Drawn after all the fills, since the next column's fill would otherwise cover half of
        // the line between them.
        grid(left, top, height);
    }

    void tableRow(const ReportPdfBlock &row, double left, double top)
    {
        double x = left;
        for (std::size_t k = 0; k < ReportPdfColumns::widths.size(); ++k) {
            // A cell is empty where its column has fewer pieces than the tallest one in the same
            // report row; the box is still drawn by grid().
            if (k < row.cells.size() && row.cells[k])
                piece(*row.cells[k],
                      QPointF(x + ReportPdfColumns::padding, top + ReportPdfColumns::padding));
            x += ReportPdfColumns::widths[k];
        }
        grid(left, top, row.height);
    }

private:
    void grid(double left, double top, double height)
    {
        _painter.setPen(QPen(kGrid, kGridLine));
        _painter.setBrush(Qt::NoBrush);
        double x = left;
        for (const double width : ReportPdfColumns::widths) {
            _painter.drawRect(QRectF(x, top, width, height));
            x += width;
        }
    }

    QPainter &_painter;
    DecodedPictures _pictures;
    QStringList _header;
};

// Expects one placement for each block, in the same order and with page numbers that never go
// down, and header repeats sorted by page. Both lists are walked once, with an index that carries
// over from page to page.
QByteArray paint(const QString &title, const ReportPdfBody &body, const ReportPdfPages &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(u"Clinic report"_s);
    writer.setCreator(u"Parvelo"_s);
    writer.setDocumentXmpMetadata(xmpMetadata());
    // At 72 dots an inch the painter's unit is the point.
    writer.setResolution(72);
    writer.setPageLayout(pageLayout());
    const QSizeF page = pageSize();
    const double bodyTop = kMargin + titleHeight();
    const double footerTop = page.height() - kMargin - reportPdfLineHeight(kFooterSize, false);
    const double right = page.width() - kMargin;

    // Declared after the writer so that, when an exception leaves this function, the painter is
    // destroyed before the device it paints on.
    QPainter painter;
    if (!painter.begin(&writer))
        throw notWritten();
    // Without it the pictures would be stored as JPEG, blurring the Devanagari.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform | QPainter::LosslessImageRendering);
    const std::vector<ReportPdfBlock> &blocks = body.blocks();
    PagePainter on(painter, blocks);
    const double headerHeight = ReportPdfBody::tableHeaderHeight();
    std::size_t next = 0;
    std::size_t nextRepeat = 0;
    for (int index = 0; index < pages.pageCount; ++index) {
        // begin() has already opened the first page, so three pages take two calls.
        if (index > 0 && !writer.newPage())
            throw notWritten();
        on.text(title, kTitleSize, true, QPointF(kMargin, kMargin));
        for (; nextRepeat < pages.headerRepeats.size()
             && pages.headerRepeats[nextRepeat].page == index;
             ++nextRepeat)
            on.tableHeader(kMargin, bodyTop + pages.headerRepeats[nextRepeat].top, headerHeight);
        for (; next < blocks.size(); ++next) {
            const ReportPdfPlacement &placement = pages.placements[next];
            // Leaves `next` on this block for a later page. With placements on pages 0, 0 and 1,
            // page 0 paints two blocks and stops at index 2, where page 1 resumes.
            if (placement.page > index)
                break;
            if (placement.page < index)
                continue;
            const ReportPdfBlock &block = blocks[next];
            const double top = bodyTop + placement.top;
            switch (block.kind) {
            case ReportPdfBlock::Kind::text:
                on.text(block.text, block.size, block.bold, QPointF(kMargin, top + block.padding));
                break;
            case ReportPdfBlock::Kind::piece:
                on.piece(*block.piece, QPointF(kMargin, top));
                break;
            case ReportPdfBlock::Kind::tableHeader:
                on.tableHeader(kMargin, top, block.height);
                break;
            case ReportPdfBlock::Kind::tableRow:
                on.tableRow(block, kMargin, top);
                break;
            // A space has done its work in pagination, where it pushed the following blocks down.
            case ReportPdfBlock::Kind::space:
                break;
            }
        }
        on.text(u"Amounts in INR. Dates and times in IST."_s, kFooterSize, false,
                QPointF(kMargin, footerTop));
        on.rightAligned(u"Page %1 / %2"_s.arg(index + 1).arg(pages.pageCount), kFooterSize, right,
                        footerTop);
    }
    // The end of the PDF is written here, so `bytes` is complete only after this call succeeds.
    if (!painter.end())
        throw notWritten();
    return bytes;
}

} // namespace
} // namespace report_export_pdf

// The font load is not owned: a caller that passes one must keep it alive through every render.
// Null selects the bundled fonts.
ReportPdfRenderer::ReportPdfRenderer(PrintFontLoad *fonts)
    : _fonts(fonts ? fonts : &PrintFontLoad::bundled())
{ }

std::vector<CellImage> ReportPdfRenderer::_renderCell(const QString &text, double width)
{
    return reportPdfCellPieces(text, width);
}

qint64 ReportPdfRenderer::characterCount(const ReportSnapshot &snapshot)
{
    // Measures the report's own text only: the notes, the summary and the "Warning: " prefixes
    // added by layOut() are not counted.
    qint64 count = 0;
    for (const QString &warning : snapshot.warnings())
        count += warning.size();
    for (const ReportRow &row : snapshot.rows()) {
        for (const QString &cell : reportExportRow(row))
            count += cell.size();
    }
    return count;
}

void ReportPdfRenderer::checkSize(const ReportSnapshot &snapshot)
{
    // The row test comes first, so the characters of an overlong report are never counted. Both
    // limits are inclusive: 2000 rows pass and 2001 are refused.
    if (snapshot.rows().size() > std::size_t(maxRows) || characterCount(snapshot) > maxCharacters)
        throw report_export_pdf::tooLarge();
}

std::vector<QString> ReportPdfRenderer::tableCells(const ReportRow &row)
{
    const QStringList exported = reportExportRow(row);
    std::vector<QString> cells(exported.begin(),
                               exported.begin() + qsizetype(ReportPdfColumns::widths.size()));
    const QString age = reportClinicalValue(row, u"age");
    const QString gender = reportClinicalValue(row, u"gender");
    // Index 2 is the name cell. A stored age of 34 without a gender adds "Age: 34 / Gender: " on a
    // second line. The line break is not printable ASCII, so such a cell always becomes a picture
    // rather than PDF text.
    if (!age.isEmpty() || !gender.isEmpty())
        cells[2] += u"\nAge: "_s + age + u" / Gender: "_s + gender;
    return cells;
}

// Measures everything without painting. A tall cell comes back as several pieces, and its report
// row becomes that many table rows, so that a page break can fall inside it.
ReportPdfBody ReportPdfRenderer::layOut(const ReportSnapshot &snapshot,
                                        std::atomic<int> *rowsLaidOut)
{
    using report_export_pdf::PieceCache;
    constexpr std::size_t columns = ReportPdfColumns::widths.size();
    PieceCache cache;

    ReportPdfTable table;
    for (const ReportRow &row : snapshot.rows()) {
        const std::vector<QString> cells = tableCells(row);
        std::array<std::vector<CellImage>, columns> pieces;
        std::size_t tableRows = 1;
        for (std::size_t k = 0; k < columns; ++k) {
            pieces[k] = cache.pieces(cells[k],
                                     ReportPdfColumns::widths[k] - 2 * ReportPdfColumns::padding);
            tableRows = std::max(tableRows, pieces[k].size());
        }
        // With piece counts of 1, 3 and 1, three table rows are added; the second and third hold
        // just the middle column's pieces.
        for (std::size_t r = 0; r < tableRows; ++r) {
            std::vector<std::optional<CellImage>> boxes(columns);
            for (std::size_t k = 0; k < columns; ++k) {
                if (r < pieces[k].size())
                    boxes[k] = pieces[k][r];
            }
            table.addRow(std::move(boxes));
        }
        // Relaxed order is enough: the counter is for display, and no other data is read on the
        // strength of it.
        if (rowsLaidOut)
            rowsLaidOut->fetch_add(1, std::memory_order_relaxed);
    }

    std::vector<CellImage> warningPieces;
    for (const QString &warning : snapshot.warnings()) {
        // The cache keeps these apart from table cells by their width. At 770 points they fit the
        // 794 left between the margins.
        for (const CellImage &piece : cache.pieces(u"Warning: "_s + warning, warningWidth))
            warningPieces.push_back(piece);
    }

    ReportPdfBody body;
    body.addText(u"Read started (UTC): "_s + reportInstantText(snapshot.readStartedAt()), 8, false);
    body.addText(u"Generated (UTC): "_s + reportInstantText(snapshot.generatedAt()), 8, false);
    body.addSpace(8);
    body.addText(u"Completed billed excludes estimates and unknown/invalid amounts."_s, 9, false);
    body.addText(u"Marked paid is a recorded status, not verified cash collection or refunds."_s, 9,
                 false);
    body.addSpace(8);
    for (CellImage &piece : warningPieces) {
        body.addPiece(std::move(piece));
        body.addSpace(4);
    }
    if (snapshot.rows().empty())
        body.addText(u"No tokens in this period."_s, 9, false);
    body.addTable(std::move(table));
    body.addSpace(12);
    body.addText(u"Summary"_s, 12, true);
    for (const ReportSummaryLine &line : reportExportSummary(snapshot))
        body.addText(line.first + u": "_s + line.second, 9, false, 1);
    return body;
}

QByteArray ReportPdfRenderer::renderLoaded(const ReportSnapshot &snapshot,
                                           std::atomic<int> *rowsLaidOut)
{
    using namespace report_export_pdf;
    // Repeated here because this function can be called without render(), and it must come before
    // the costly layout.
    checkSize(snapshot);
    const ReportPdfBody body = layOut(snapshot, rowsLaidOut);
    const ReportPdfPages pages = body.paginate(bodyHeight());
    return paint(u"Clinic report - "_s + snapshot.period().label(), body, pages);
}

QCoro::Task<QByteArray> ReportPdfRenderer::render(ReportSnapshot snapshot,
                                                  ReportExportProgress progress) const
{
    // Copied before the first wait. After it nothing of `this` is used, so the renderer may be
    // gone when the coroutine resumes.
    PrintFontLoad *fonts = _fonts;
    // A year of tokens is refused at once; counting the characters of what is left runs on
    // the worker. Both come before the fonts are loaded.
    if (snapshot.rows().size() > std::size_t(maxRows))
        throw report_export_pdf::tooLarge();
    // Takes a copy, since the snapshot is needed again for the rendering below.
    std::function<int()> check = [snapshot] {
        checkSize(snapshot);
        return 0;
    };
    auto checking = renderDocument(std::move(check));
    co_await checking;

    // Must finish before the worker starts, because measuring and drawing text both need the
    // fonts.
    auto loading = fonts->ensureLoaded();
    co_await loading;

    // Read now, as the snapshot is moved into the worker's job below.
    const int rows = int(snapshot.rows().size());
    // Shared by the job and the timer's handler, so the counter lives as long as either of them.
    auto laidOut = std::make_shared<std::atomic<int>>(0);
    QTimer ticker;
    if (progress) {
        progress(0, rows);
        ticker.setInterval(report_export_pdf::kProgressIntervalMs);
        // Runs on this thread while the coroutine waits, so `progress` is never called from the
        // worker. Ticks without a change are silent: readings of 0, 40 and 40 give one call, with
        // 40. The timer is also the context object, so the connection ends with it.
        QObject::connect(&ticker, &QTimer::timeout, &ticker,
                         [laidOut, progress, rows, shown = 0]() mutable {
                             const int now = laidOut->load(std::memory_order_relaxed);
                             if (now != shown) {
                                 shown = now;
                                 progress(now, rows);
                             }
                         });
        ticker.start();
    }
    std::function<QByteArray()> write = [snapshot = std::move(snapshot), laidOut] {
        return renderLoaded(snapshot, laidOut.get());
    };
    auto rendering = renderDocument(std::move(write));
    // If rendering fails, the exception leaves from here: the timer goes with the coroutine's
    // frame and the final count is not reported.
    QByteArray bytes = co_await rendering;
    // Stopped before the last report so that no tick can follow it. The last report is needed
    // because the layout may have ended between two ticks; it can also repeat a count already
    // heard.
    ticker.stop();
    if (progress)
        progress(rows, rows);
    co_return bytes;
}

ReportPdfRender reportPdfRender(ReportPdfRenderer renderer)
{
    // The function holds its own copy of the renderer. render() may outlive even that copy, since
    // it takes what it needs from the renderer before it first waits.
    return [renderer](ReportSnapshot snapshot, ReportExportProgress progress) {
        return renderer.render(std::move(snapshot), std::move(progress));
    };
}

} // namespace parvelo
