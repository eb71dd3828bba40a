/*
 * Turns text into grayscale PNG strips that carry their size in points and the part of the text
 * they show. The asynchronous calls pack their arguments into a closure and hand it to
 * renderDocument together with the font load; the static functions do the work at once and need
 * the fonts loaded beforehand. A text is laid out once as a whole, cut into runs of lines, and
 * painted run by run from that same layout, so strips cannot disagree about line breaks. A row
 * renders its columns separately and then pastes their strips side by side.
 */
#include "services/printing/print_text_renderer.h"

#include "platform/errors.h"
#include "services/printing/document_render.h"
#include "services/printing/print_font_load.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace parvelo {

namespace {

constexpr double kLineHeightFactor = 1.4;
// Points kept free on both sides of the text: layOut wraps to the strip width less 8, and
// paintSegment shifts the lines right by 4.
constexpr double kSideInset = 4;
// At 72 dots an inch a point is a pixel, so layout coordinates are points.
constexpr int kDotsPerMeterAt72Dpi = 2835;

QString joinedTexts(const QStringList &texts)
{
    return texts.join(QStringLiteral("  |  "));
}

// Gives the layout a device to measure against, so one pixel is enough. It must share the canvas's
// 72 dpi, or measured and painted widths would differ.
QImage pointDevice(int width = 1, int height = 1)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    return image;
}

QFont printFont(double size, bool bold)
{
    QFont font;
    font.setFamilies(PrintFontLoad::families());
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Unhinted outlines keep the advances the same at every scale the strip is painted at.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

Qt::Alignment qtAlignment(PrintAlign align)
{
    switch (align) {
    case PrintAlign::center:
        return Qt::AlignHCenter;
    case PrintAlign::right:
        return Qt::AlignRight;
    case PrintAlign::left:
        break;
    }
    return Qt::AlignLeft;
}

// Rounds up so that a fractional last pixel still has room: 100.5 points at scale 3 is 301.5 and
// becomes 302 columns. The INT_MAX bound keeps the casts to int defined.
QSize imageSize(double width, double height, double scale)
{
    const double columns = std::ceil(width * scale);
    const double rows = std::ceil(height * scale);
    // Non-finite sizes compare false here as well.
    if (!(columns > 0) || !(rows > 0) || columns > INT_MAX || rows > INT_MAX)
        throw UserFacingError(QStringLiteral("Invalid image dimensions."));
    return {int(columns), int(rows)};
}

// Returns a null image when the pixels cannot be allocated, which the callers turn into a
// StateError. A new QImage has undefined content, hence the fill.
QImage whiteCanvas(QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    if (image.isNull())
        return image;
    // Font sizes resolve here as they did during layout; the extra pixel density comes from the
    // painter's scale alone.
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    image.fill(Qt::white);
    return image;
}

// An empty array means the encoder failed, since a written PNG has at least its signature. Callers
// test for that.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

/// The whole text laid out once over the strip's width, each line on the 1.4 × size grid.
struct LaidOutText
{
    // Line positions start at x 0 and y 0, without side inset or vertical padding.
    std::unique_ptr<QTextLayout> layout;
    double lineHeight = 0;
};

LaidOutText layOut(const QString &text, const QFont &font, double width, PrintAlign align)
{
    // A layout breaks lines only at the separator; the same length keeps the ranges valid.
    QString shaped = text;
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QImage device = pointDevice();
    LaidOutText laid {std::make_unique<QTextLayout>(shaped, font, &device),
                      kLineHeightFactor * font.pointSizeF()};
    QTextOption option(qtAlignment(align));
    // A word wider than the line is broken inside rather than running past the strip's edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Fixed, so that the first letter of a text does not decide its base direction.
    option.setTextDirection(Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    laid.layout->setTextOption(option);
    // The lines are drawn later, possibly over several strips, so the shaped glyphs are kept for
    // that.
    laid.layout->setCacheEnabled(true);

    // The line box is shared out above and below the baseline as the font's own ascent and
    // descent are, whichever face a line's glyphs come from.
    const QFontMetricsF metrics(font, &device);
    // With an ascent of 9 and a descent of 3 the share is 0.75, so a 14 point line has its
    // baseline 10.5 points below its top.
    const double ascentShare = metrics.ascent() / (metrics.ascent() + metrics.descent());
    // A width under 8 gives 0 here instead of a negative line width.
    const double lineWidth = std::max(0.0, width - 2 * kSideInset);
    laid.layout->beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = laid.layout->createLine();
        if (!line.isValid())
            break;
        // The width decides which characters the line takes, and so its ascent; it has to be set
        // before the position is worked out.
        line.setLineWidth(lineWidth);
        const double baseline = index * laid.lineHeight + ascentShare * laid.lineHeight;
        // Taking off the line's own ascent puts the baseline on the grid even when a fallback face
        // makes this line taller than the others.
        line.setPosition(QPointF(0, baseline - line.ascent()));
    }
    laid.layout->endLayout();
    return laid;
}

// A run of lines painted into one strip. Both line numbers are inclusive, while the text range is
// half open, with `end` just past the last character.
struct Segment
{
    int firstLine = 0;
    int lastLine = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

// Cuts the layout into runs of `linesPerSegment` lines, the last one possibly shorter: 14 lines by
// 6 give 0-5, 6-11 and 12-13. `linesPerSegment` must be at least 1 or the loop would not advance;
// renderLoaded checks this.
std::vector<Segment> segmentsOf(const QTextLayout &layout, const QString &text, int linesPerSegment)
{
    std::vector<Segment> segments;
    const int lines = layout.lineCount();
    qsizetype previousEnd = 0;
    for (int first = 0; first < lines; first += linesPerSegment) {
        const int last = std::min(first + linesPerSegment - 1, lines - 1);
        const QTextLine lastLine = layout.lineAt(last);
        const qsizetype start = first == 0 ? 0 : layout.lineAt(first).textStart();
        // The last run reaches to the end of the text, so trailing characters outside the last
        // line's range still belong to a strip.
        const qsizetype end
            = last == lines - 1 ? text.size() : lastLine.textStart() + lastLine.textLength();
        // Characters between two runs may be dropped only when they are blanks, such as a newline
        // at the break. The min keeps the range valid when runs overlap, which the next check
        // refuses.
        const bool skipsOnlyBlanks
            = std::all_of(text.begin() + std::min(previousEnd, start), text.begin() + start,
                          [](QChar c) { return c.isSpace(); });
        if (start < previousEnd || end < start || end > text.size() || !skipsOnlyBlanks)
            throw StateError(
                QStringLiteral("Unable to lay out print text without losing content."));
        segments.push_back({first, last, start, end});
        previousEnd = end;
    }
    return segments;
}

PrintTextImage paintSegment(const LaidOutText &laid, const QString &text, const Segment &segment,
                            double width, const PrintTextRenderer::Options &options)
{
    // Six lines at 10 pt give 6 × 14 = 84 points, or 92 with 4 points of padding above and below;
    // at scale 3 the image is 276 pixels high.
    const double segmentHeight = (segment.lastLine - segment.firstLine + 1) * laid.lineHeight;
    const double height = segmentHeight + 2 * options.verticalPadding;
    QImage image = whiteCanvas(imageSize(width, height, options.scale));
    if (image.isNull())
        throw StateError(QStringLiteral("Print text rendering failed."));
    {
        // The inner block destroys the painter, and so finishes painting, before the image is
        // encoded.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.scale(options.scale, options.scale);
        painter.setPen(Qt::black);
        const QPointF origin(kSideInset,
                             options.verticalPadding - segment.firstLine * laid.lineHeight);
        for (int index = segment.firstLine; index <= segment.lastLine; ++index)
            laid.layout->lineAt(index).draw(&painter, origin);
    }
    QByteArray png = pngOf(image);
    if (png.isEmpty())
        throw StateError(QStringLiteral("Print text rendering failed."));
    return {std::move(png), width, height, text.mid(segment.start, segment.end - segment.start)};
}

} // namespace

// The font load is borrowed, not owned: one passed in must outlive the renderer and its unfinished
// tasks.
PrintTextRenderer::PrintTextRenderer(PrintFontLoad *fonts)
    : _fonts(fonts ? fonts : &PrintFontLoad::bundled())
{ }

QCoro::Task<void> PrintTextRenderer::_loadFont() const
{
    PrintFontLoad *fonts = _fonts;
    // Held in a local so that the task lives in the coroutine frame for as long as it is awaited.
    auto load = fonts->ensureLoaded();
    co_await load;
}

QCoro::Task<std::vector<PrintTextImage>> PrintTextRenderer::render(QString text, bool bold,
                                                                   double fontSize, double width,
                                                                   Options options) const
{
    // The closure owns its copy of the text, so painting does not depend on the caller's string
    // still existing.
    std::function<std::vector<PrintTextImage>()> paint
        = [text = std::move(text), bold, fontSize, width, options] {
              return renderLoaded(text, bold, fontSize, width, options);
          };
    auto rendering = renderDocument(std::move(paint), _fonts);
    co_return co_await rendering;
}

// Uses the defaults of Options: 6 lines a strip, scale 3, left aligned, 4 points of padding.
QCoro::Task<std::vector<PrintTextImage>>
PrintTextRenderer::render(QString text, bool bold, double fontSize, double width) const
{
    return render(std::move(text), bold, fontSize, width, Options {});
}

QCoro::Task<std::vector<PrintTextImage>>
PrintTextRenderer::renderRow(std::vector<PrintTextColumn> columns, double gap, double scale,
                             double width, int linesPerSegment) const
{
    // The arguments are refused before the fonts are touched.
    (void)renderRowWidths(columns, gap, width);
    // Moves the columns away, so the width check above has to stay ahead of it.
    std::function<std::vector<PrintTextImage>()> paint
        = [columns = std::move(columns), gap, scale, width, linesPerSegment] {
              return renderRowLoaded(columns, gap, scale, width, linesPerSegment);
          };
    auto rendering = renderDocument(std::move(paint), _fonts);
    co_return co_await rendering;
}

std::vector<PrintTextImage> PrintTextRenderer::renderLoaded(const QString &text, bool bold,
                                                            double fontSize, double width,
                                                            const Options &options)
{
    if (options.linesPerSegment < 1)
        throw ArgumentError(QStringLiteral("A print strip needs at least one line."));
    // A blank stands in for an empty text so that there is one line to paint; the strip's text is
    // then that blank, not an empty string.
    const QString shown = text.isEmpty() ? QStringLiteral(" ") : text;
    const LaidOutText laid = layOut(shown, printFont(fontSize, bold), width, options.textAlign);
    std::vector<PrintTextImage> strips;
    for (const Segment &segment : segmentsOf(*laid.layout, shown, options.linesPerSegment))
        strips.push_back(paintSegment(laid, shown, segment, width, options));
    return strips;
}

// Unlike renderLoaded, this does not replace an empty text. A caller drawing the lines has to add
// the side inset and padding itself.
std::unique_ptr<QTextLayout> PrintTextRenderer::textLayout(const QString &text, bool bold,
                                                           double fontSize, double width,
                                                           PrintAlign align)
{
    return layOut(text, printFont(fontSize, bold), width, align).layout;
}

std::vector<double> PrintTextRenderer::renderRowWidths(const std::vector<PrintTextColumn> &columns,
                                                       double gap, double width)
{
    if (columns.empty()
        || std::any_of(columns.begin(), columns.end(),
                       [](const PrintTextColumn &c) { return c.flex < 1; }))
        throw ArgumentError(QStringLiteral("A print row needs columns with positive widths."));
    const double flexes
        = std::accumulate(columns.begin(), columns.end(), 0.0,
                          [](double sum, const PrintTextColumn &c) { return sum + c.flex; });
    // One gap fewer than there are columns. A width of 200 with a gap of 8 and flexes 1 and 3
    // shares 192 points as 48 and 144.
    const double shared = width - gap * double(columns.size() - 1);
    std::vector<double> widths;
    for (const PrintTextColumn &column : columns) {
        const double columnWidth = column.flex * shared / flexes;
        // The two side insets alone take 8 points, so a column that wide would have no room for
        // text. The finite check also catches a NaN width or gap.
        if (!std::isfinite(columnWidth) || columnWidth <= 8)
            throw ArgumentError(QStringLiteral("The print row is too narrow for its columns."));
        widths.push_back(columnWidth);
    }
    return widths;
}

// Works in two passes: each column becomes its own strips, then strip j of the columns is pasted
// into composite j. Columns are cut by line count, not height, so with different font sizes their
// strips differ in height.
std::vector<PrintTextImage>
PrintTextRenderer::renderRowLoaded(const std::vector<PrintTextColumn> &columns, double gap,
                                   double scale, double width, int linesPerSegment)
{
    const std::vector<double> widths = renderRowWidths(columns, gap, width);
    std::vector<std::vector<PrintTextImage>> columnStrips;
    std::size_t stripCount = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const PrintTextColumn &column = columns[k];
        columnStrips.push_back(renderLoaded(column.text, column.bold, column.size, widths[k],
                                            {linesPerSegment, scale, column.align, 4.0}));
        stripCount = std::max(stripCount, columnStrips.back().size());
    }

    std::vector<PrintTextImage> composites;
    for (std::size_t j = 0; j < stripCount; ++j) {
        // The tallest strip at this position sets the height; columns that have run out of strips
        // add neither height nor text and stay white.
        double height = 0;
        QStringList texts;
        for (const auto &strips : columnStrips) {
            if (j < strips.size()) {
                height = std::max(height, strips[j].height);
                texts.push_back(strips[j].text);
            }
        }
        QImage canvas = whiteCanvas(imageSize(width, height, scale));
        if (canvas.isNull())
            throw StateError(QStringLiteral("Print row rendering failed."));
        {
            QPainter painter(&canvas);
            // A strip's pixel size was rounded up, so drawing it into its exact point size can
            // scale it slightly; smoothing keeps the glyph edges even.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(scale, scale);
            double offset = 0;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                if (j < columnStrips[k].size()) {
                    const PrintTextImage &strip = columnStrips[k][j];
                    const QImage decoded = QImage::fromData(strip.pngBytes, "png");
                    painter.drawImage(QRectF(offset, 0, strip.width, strip.height), decoded);
                }
                // Advances for a column without a strip too, or the columns after it would slide
                // left.
                offset += widths[k] + gap;
            }
        }
        QByteArray png = pngOf(canvas);
        if (png.isEmpty())
            throw StateError(QStringLiteral("Print row rendering failed."));
        composites.push_back({std::move(png), width, height, joinedTexts(texts)});
    }
    return composites;
}

} // namespace parvelo
