/*
 * Lays a slip out as lines of fixed-width characters and writes them as a PDF for a paper roll.
 * fromParagraphs wraps paragraphs and rows into a flat list of lines for 32 or 48 columns, so
 * pagination later needs nothing but a line count. renderPdf then measures the monospace font,
 * checks that a full line fits the paper, and repeats the title and a page label on each page. The
 * layout relies on one character taking one column, which is why the font settings rule out
 * kerning, hinting and fallback faces.
 */
#include "services/printing/thermal_text_document.h"

#include "models/printing/print_result.h"
#include "models/printing/thermal_english_text.h"
#include "platform/errors.h"
#include "services/printing/print_font_load.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QMutex>
#include <QMutexLocker>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

const QString kWrongPaper = u"थर्मल कागज का आकार सही चुनें।"_s;
const QString kTooLarge = u"पर्ची बहुत बड़ी है। विवरण कम करें।"_s;
const QString kBadRows = u"पर्ची की पंक्तियाँ सही नहीं हैं।"_s;
const QString kEmpty = u"पर्ची खाली है।"_s;

constexpr int kCellGap = 2;
// A row with a cell narrower than this is not set side by side; its cells are stacked over the
// full width instead.
constexpr int kMinCellWidth = 8;

// 4 mm in points, about 11.34.
constexpr double kMarginPoints = 4.0 * 72.0 / 25.4;
constexpr double kBodyPoints = 7;
constexpr double kFooterPoints = 6;
// 20 pixels a point: 7 pt and 6 pt come out as whole pixel sizes, which the font engine would
// otherwise round, stretching every column (117 px for 116.67 drifts 0.4 pt over 32 columns).
constexpr int kResolution = 72 * 20;

// Text is converted before it is wrapped, because the conversion may change its length and the
// width counts converted characters.
void appendWrapped(std::vector<ThermalTextLine> &lines, const QString &text, int width, bool bold,
                   PrintAlign align)
{
    for (const QString &line : ThermalTextDocument::wrap(thermalEnglishText(text), width))
        lines.push_back({line, bold, align});
}

// Shares the columns by flex and pads each cell with blanks to its width, so a row becomes
// ordinary lines of text. The paragraph must be a row, since its cells are dereferenced unchecked.
void appendRow(std::vector<ThermalTextLine> &lines, const PrintParagraph &row, int columns)
{
    const auto &cells = *row.cells();
    const std::size_t n = cells.size();
    if (n == 0)
        throw PrintDocumentException(kBadRows);
    const std::vector<int> flexes = row.checkedFlexes();
    // Summed in 64 bits, as large flexes could overflow an int.
    const std::int64_t flexSum = std::accumulate(flexes.begin(), flexes.end(), std::int64_t {0});

    // Two blanks between neighbouring cells; the last cell takes what rounding leaves.
    const std::int64_t available = columns - kCellGap * (static_cast<std::int64_t>(n) - 1);
    std::vector<std::int64_t> widths;
    std::int64_t taken = 0;
    // Three equal cells on 32 columns share 28: the first two get 9 each and the last one 10.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const std::int64_t share = available * flexes[k];
        // Rounded down, also for the negative shares of a row with too many cells.
        const std::int64_t width
            = share >= 0 ? share / flexSum : -((-share + flexSum - 1) / flexSum);
        widths.push_back(width);
        taken += width;
    }
    widths.push_back(available - taken);

    // On 32 columns, flexes 2, 1 and 1 share 28 as 14, 7 and 7, which is too narrow, so the cells
    // are stacked. On 48 columns they share 44 as 22, 11 and 11 and stay side by side.
    if (std::any_of(widths.begin(), widths.end(), [](auto w) { return w < kMinCellWidth; })) {
        for (const auto &cell : cells)
            appendWrapped(lines, cell.text(), columns, cell.bold(), PrintAlign::left);
        return;
    }

    std::vector<QStringList> cellLines;
    qsizetype height = 0;
    bool bold = false;
    for (std::size_t k = 0; k < n; ++k) {
        cellLines.push_back(ThermalTextDocument::wrap(thermalEnglishText(cells[k].text()),
                                                      static_cast<int>(widths[k])));
        // The row is as high as its cell with the most lines; shorter cells are filled up with
        // blanks below.
        height = std::max(height, cellLines.back().size());
        // Bold belongs to a whole line, so one bold cell makes the entire row bold.
        bold = bold || cells[k].bold();
    }
    for (qsizetype r = 0; r < height; ++r) {
        QStringList parts;
        for (std::size_t k = 0; k < n; ++k) {
            const QString text = r < cellLines[k].size() ? cellLines[k].at(r) : QString();
            const int width = static_cast<int>(widths[k]);
            parts.append(cells[k].align() == PrintAlign::right ? text.rightJustified(width)
                                                               : text.leftJustified(width));
        }
        QString line = parts.join(QString(kCellGap, u' '));
        // Drops the padding at the right end. The line starts at column 0, so the cells keep their
        // places.
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1) == u' ')
            --end;
        line.truncate(end);
        lines.push_back({line, bold, PrintAlign::left});
    }
}

/// The bundled monospace family, registered on first use. A failed load is not remembered,
/// so that the next print tries again.
QString monospaceFamily()
{
    static QMutex mutex;
    static std::optional<QString> family;
    // Held during the load as well, so threads arriving together wait for one registration instead
    // of each starting their own.
    const QMutexLocker lock(&mutex);
    if (family)
        return *family;
    const std::optional<QStringList> families
        = PrintFontLoad::registerNow({u":/assets/fonts/LiberationMono-Regular.ttf"_s,
                                      u":/assets/fonts/LiberationMono-Bold.ttf"_s});
    if (!families)
        throw StateError(u"The roll slip font could not be loaded."_s);
    family = families->constFirst();
    return *family;
}

QFont slipFont(const QString &family, double points, bool bold)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    // Kerning would shift glyph pairs off the column grid.
    font.setKerning(false);
    // Unhinted advances keep every glyph on the 0.6 em column grid.
    font.setHintingPreference(QFont::PreferNoHinting);
    // A glyph borrowed from another family could have a different advance and push the rest of the
    // line out of its columns.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Counts blanks before the text: 11 characters centred on 32 columns leave 21 free and start at
// column 10, with the odd blank on the right. A text longer than the line starts at 0.
int startColumn(const ThermalTextLine &line, int columns)
{
    const int free = std::max(0, columns - static_cast<int>(line.text.size()));
    switch (line.align) {
    case PrintAlign::center:
        return free / 2;
    case PrintAlign::right:
        return free;
    case PrintAlign::left:
        break;
    }
    return 0;
}

} // namespace

// Breaks at newlines first, then at the last blank that fits. An empty piece still gives an empty
// line, so blank lines survive. The width must be at least 1, since a cut of 0 would never shorten
// the rest.
QStringList ThermalTextDocument::wrap(const QString &text, int width)
{
    QStringList lines;
    for (const QStringView piece : QStringView(text).split(u'\n')) {
        // Views, not copies: a 200,000-character paragraph must not cost a copy per line.
        QStringView rest = piece.trimmed();
        while (rest.size() > width) {
            // Looks one character past the width, so a word ending exactly at the edge stays
            // whole: "hello world foo" at width 11 finds the blank at index 11 and yields "hello
            // world".
            qsizetype cut = rest.left(width + 1).lastIndexOf(u' ');
            // No blank within reach means the word is longer than the line, so it is split at the
            // width.
            if (cut <= 0)
                cut = width;
            lines.append(rest.left(cut).toString());
            rest = rest.mid(cut);
            while (!rest.isEmpty() && rest.front().isSpace())
                rest = rest.mid(1);
        }
        // The remainder fits the width and ends the piece; it is empty for an empty piece.
        lines.append(rest.toString());
    }
    return lines;
}

ThermalTextDocument
ThermalTextDocument::fromParagraphs(const std::vector<PrintParagraph> &paragraphs, int columns)
{
    if (columns != 32 && columns != 48)
        throw PrintDocumentException(kWrongPaper);

    std::vector<ThermalTextLine> lines;
    std::int64_t characters = 0;
    for (const auto &paragraph : paragraphs) {
        // Counted before the paragraph is wrapped, so an oversized text is refused without laying
        // it out.
        characters += paragraph.text().size();
        if (characters > kMaxCharacters)
            throw PrintDocumentException(kTooLarge);
        if (paragraph.isRow())
            appendRow(lines, paragraph, columns);
        else
            appendWrapped(lines, paragraph.ownText(), columns, paragraph.bold(), paragraph.align());
        // Checked after each paragraph, so the list can pass the limit by one paragraph's lines
        // before it is refused.
        if (lines.size() > static_cast<std::size_t>(kMaxLines))
            throw PrintDocumentException(kTooLarge);
    }
    // Even an empty paragraph adds a line, so this means there were no paragraphs at all.
    if (lines.empty())
        throw PrintDocumentException(kEmpty);
    return ThermalTextDocument(std::move(lines), columns);
}

// Measures and checks everything before painting starts, so paper that is too small is refused
// without a page being drawn.
QByteArray ThermalTextDocument::renderPdf(const QString &title, const QSizeF &pageSize) const
{
    const QStringList header = wrap(thermalEnglishText(title), _columns);
    if (!std::isfinite(pageSize.width()) || !std::isfinite(pageSize.height())
        || pageSize.width() <= 0 || pageSize.height() <= 0)
        throw PrintDocumentException(kWrongPaper);
    const QString family = monospaceFamily();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(u"Parvelo"_s);
    writer.setTitle(header.join(u' '));
    if (!writer.setPageLayout(QPageLayout(QPageSize(pageSize, QPageSize::Point),
                                          QPageLayout::Portrait, QMarginsF(), QPageLayout::Point)))
        throw PrintDocumentException(kWrongPaper);
    // Device pixels from here on: the page as the writer rounded it, not as it was asked for.
    const QRectF page = writer.pageLayout().fullRectPixels(kResolution);
    const double pixelsPerPoint = kResolution / 72.0;
    // The writer is given zero margins, so this distance is kept by hand in the positions below.
    const double margin = kMarginPoints * pixelsPerPoint;

    const QFont regular = slipFont(family, kBodyPoints, false);
    const QFont bold = slipFont(family, kBodyPoints, true);
    const QFont footer = slipFont(family, kFooterPoints, false);
    const QFontMetricsF body(regular, &writer);
    const QFontMetricsF boldBody(bold, &writer);
    const QFontMetricsF small(footer, &writer);
    const QString fullLine(_columns, u'M');
    // At 0.6 em a column, 32 columns of 7 pt take 134.4 points, so with both margins the paper
    // must be about 157.1 points wide.
    const double contentWidth = page.width() - 2 * margin;
    if (body.horizontalAdvance(fullLine) > contentWidth
        || boldBody.horizontalAdvance(fullLine) > contentWidth)
        throw PrintDocumentException(kWrongPaper);
    const double advance = body.horizontalAdvance(fullLine) / _columns;

    const double lineHeight = body.lineSpacing();
    const double gap = body.height() / 2;
    // The title takes whole body lines on every page, so a long one leaves fewer lines for the
    // slip itself.
    const double bodyTop = margin + static_cast<double>(header.size()) * lineHeight + gap;
    const double bodyBottom = page.height() - margin - small.height() - gap;
    const auto linesPerPage
        = static_cast<qsizetype>(std::floor((bodyBottom - bodyTop) / lineHeight));
    // Also protects the page count below from dividing by zero when the title and footer fill the
    // page.
    if (linesPerPage < 1)
        throw PrintDocumentException(kWrongPaper);
    const qsizetype lineCount = static_cast<qsizetype>(_lines.size());
    // Rounds up: 100 lines at 45 a page give (100 + 44) / 45 = 3 pages.
    const qsizetype pageCount = (lineCount + linesPerPage - 1) / linesPerPage;

    // Declared after the writer, so an exception destroys the painter first, while its device
    // still exists.
    QPainter painter;
    if (!painter.begin(&writer))
        throw StateError(u"The roll slip PDF could not be started."_s);
    for (qsizetype p = 0; p < pageCount; ++p) {
        // Starting the painter opens the first page, so a new one is requested only from the
        // second on.
        if (p > 0 && !writer.newPage())
            throw StateError(u"The roll slip PDF could not be finished."_s);
        // Set again for each page, as the footer of the page before left its smaller font behind.
        painter.setFont(regular);
        for (qsizetype h = 0; h < header.size(); ++h)
            painter.drawText(
                QPointF(margin, margin + static_cast<double>(h) * lineHeight + body.ascent()),
                header.at(h));

        const qsizetype first = p * linesPerPage;
        const qsizetype last = std::min(lineCount, first + linesPerPage);
        for (qsizetype i = first; i < last; ++i) {
            const ThermalTextLine &line = _lines[static_cast<std::size_t>(i)];
            // Nothing is drawn, but the line keeps its height because positions come from its
            // index.
            if (line.text.isEmpty())
                continue;
            painter.setFont(line.bold ? bold : regular);
            // The column is scaled by the measured advance of one character, which keeps centred
            // and right-aligned lines on the same grid as the rows.
            const double x = margin + startColumn(line, _columns) * advance;
            const double baseline
                = bodyTop + static_cast<double>(i - first) * lineHeight + body.ascent();
            painter.drawText(QPointF(x, baseline), line.text);
        }

        const QString pageLabel = u"Page %1/%2"_s.arg(p + 1).arg(pageCount);
        painter.setFont(footer);
        // drawText takes the baseline, so lifting it by the descent lets the footer end at the
        // bottom margin.
        painter.drawText(QPointF(margin, page.height() - margin - small.descent()),
                         p == 0 ? pageLabel : u"continued | "_s + pageLabel);
    }
    // Ending the painter completes the PDF, so the buffer must not be read before this.
    if (!painter.end())
        throw StateError(u"The roll slip PDF could not be finished."_s);
    return buffer.data();
}

} // namespace parvelo
