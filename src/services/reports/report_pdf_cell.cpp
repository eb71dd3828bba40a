#include "services/reports/report_pdf_cell.h"

#include "platform/errors.h"
#include "services/printing/print_font_load.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace parvelo {

namespace report_pdf_cell {
namespace {

using Style = ReportPdfCellStyle;

const QColor kInk(0x11, 0x18, 0x27);
// At 72 dots an inch a point is a pixel, so the layout's coordinates are points.
constexpr int kDotsPerMeterAt72Dpi = 2835;

bool isPrintableAscii(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() <= 0x7e;
}

bool isDigitOrDot(QChar c)
{
    return (c.unicode() >= u'0' && c.unicode() <= u'9') || c.unicode() == u'.';
}

QImage pointCanvas(int width, int height)
{
    // One channel of coverage, coloured by inkPalette(): a third of the bytes of colour to
    // encode and decode, which is much of a long report's time.
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    return image;
}

// Grey level g of a picture painted black on white is the ink's coverage; as a palette the
// levels become the ink's colour over white, as painting in colour would blend it.
const QList<QRgb> &inkPalette()
{
    static const QList<QRgb> palette = [] {
        QList<QRgb> colours;
        for (int g = 0; g < 256; ++g) {
            const auto blend = [g](int ink) { return ink + (255 - ink) * g / 255; };
            colours.push_back(qRgb(blend(kInk.red()), blend(kInk.green()), blend(kInk.blue())));
        }
        return colours;
    }();
    return palette;
}

// "ReportDevanagari": the bundled Devanagari face, Latin falling through to Noto Sans.
QFont cellFont()
{
    QFont font;
    font.setFamilies(PrintFontLoad::families());
    font.setPointSizeF(Style::fontSize);
    font.setWeight(QFont::Normal);
    // Unhinted outlines keep the advances the same at every scale the picture is drawn at.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

// A layout breaks lines only at the separator. Every character keeps its place, so that the
// lines' ranges index the cell's own text.
QString shapedText(const QString &text)
{
    QString shaped = text;
    for (qsizetype i = 0; i < shaped.size(); ++i) {
        const char16_t c = shaped[i].unicode();
        if (c == u'\r' && i + 1 < shaped.size() && shaped[i + 1] == u'\n')
            shaped[i] = u' ';
        else if (c == u'\n' || c == u'\r')
            shaped[i] = QChar::LineSeparator;
    }
    return shaped;
}

/// `text` laid out `maxWidth` points wide, each line on the 1.35 grid from the top.
class CellLayout
{
public:
    CellLayout(const QString &text, double maxWidth)
        : _device(pointCanvas(1, 1))
        , _layout(text, cellFont(), &_device)
    {
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(Qt::LeftToRight);
        option.setUseDesignMetrics(true);
        _layout.setTextOption(option);
        _layout.setCacheEnabled(true);

        // The line box is shared out above and below the baseline as the font's own ascent
        // and descent are, whichever face a line's glyphs come from.
        const QFontMetricsF metrics(_layout.font(), &_device);
        const double ascentShare = metrics.ascent() / (metrics.ascent() + metrics.descent());
        _layout.beginLayout();
        for (int index = 0;; ++index) {
            QTextLine line = _layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(0.0, maxWidth));
            const double baseline = (index + ascentShare) * Style::lineHeight;
            line.setPosition(QPointF(0, baseline - line.ascent()));
        }
        _layout.endLayout();
    }

    const QTextLayout &layout() const { return _layout; }
    int lineCount() const { return _layout.lineCount(); }
    double height() const { return lineCount() * Style::lineHeight; }

    void draw(QPainter &painter, QPointF at) const
    {
        for (int index = 0; index < lineCount(); ++index)
            _layout.lineAt(index).draw(&painter, at);
    }

private:
    QImage _device;
    QTextLayout _layout;
};

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // zlib's fastest level: the bytes live only until the page is written.
    writer.setQuality(80);
    if (!writer.write(image))
        return {};
    return bytes;
}

int pixels(double points)
{
    const double count = std::ceil(points * Style::scale);
    // Non-finite sizes compare false as well; such a picture cannot be made.
    if (!(count > 0) || count > double(std::numeric_limits<int>::max()))
        return 0;
    return int(count);
}

CellImage piece(const QString &text, const QString &shaped, qsizetype start, qsizetype end,
                double width)
{
    const CellLayout slice(shaped.mid(start, end - start), width - 2 * Style::inset);
    const double height = slice.height() + 2 * Style::inset;
    QByteArray png;
    const int columns = pixels(width);
    const int rows = pixels(height);
    if (columns > 0 && rows > 0) {
        QImage canvas = pointCanvas(columns, rows);
        if (!canvas.isNull()) {
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.scale(Style::scale, Style::scale);
            painter.setPen(Qt::black);
            slice.draw(painter, QPointF(Style::inset, Style::inset));
            painter.end();
            QImage coloured(canvas.constBits(), canvas.width(), canvas.height(),
                            canvas.bytesPerLine(), QImage::Format_Indexed8);
            coloured.setColorTable(inkPalette());
            png = pngOf(coloured);
        }
    }
    if (png.isEmpty())
        throw StateError(QStringLiteral("Text rendering failed."));
    return CellImage::imagePiece(std::move(png), width, height, text.mid(start, end - start));
}

} // namespace
} // namespace report_pdf_cell

CellImage CellImage::textPiece(QString text)
{
    CellImage made;
    made._text = std::move(text);
    return made;
}

CellImage CellImage::imagePiece(QByteArray png, double width, double height, QString shown)
{
    CellImage made;
    made._image = true;
    made._png = std::move(png);
    made._width = width;
    made._height = height;
    made._text = std::move(shown);
    return made;
}

bool reportPdfCellIsText(const QString &text, double width)
{
    using namespace report_pdf_cell;
    if (!std::all_of(text.begin(), text.end(), isPrintableAscii))
        return false;
    const double length = double(text.size());
    if (length * 8 <= width)
        return true;
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isDigitOrDot)
        && length * 5 <= width;
}

std::vector<CellImage> reportPdfCellPieces(const QString &text, double width)
{
    using namespace report_pdf_cell;
    if (reportPdfCellIsText(text, width))
        return {CellImage::textPiece(text)};

    const QString shaped = shapedText(text);
    const CellLayout whole(shaped, width - 2 * Style::inset);
    const QTextLayout &layout = whole.layout();
    const int lines = layout.lineCount();
    std::vector<CellImage> pieces;
    qsizetype previousEnd = 0;
    for (int first = 0; first < lines; first += Style::linesPerPiece) {
        const int last = std::min(first + Style::linesPerPiece, lines) - 1;
        const QTextLine lastLine = layout.lineAt(last);
        const qsizetype start = first == 0 ? 0 : layout.lineAt(first).textStart();
        qsizetype end
            = last == lines - 1 ? text.size() : lastLine.textStart() + lastLine.textLength();
        // A line's range holds the break that ends it; laid out again, a piece ending on it
        // would grow an empty line. The break is whitespace between two pieces.
        if (last < lines - 1 && end > 0 && end <= shaped.size()
            && shaped[end - 1] == QChar::LineSeparator)
            --end;
        const bool skipsOnlyWhitespace = start >= previousEnd
            && std::all_of(text.begin() + previousEnd, text.begin() + std::max(previousEnd, start),
                           [](QChar c) { return c.isSpace(); });
        if (start < previousEnd || end < start || end > text.size() || !skipsOnlyWhitespace)
            throw StateError(
                QStringLiteral("Unable to lay out report text without losing content."));
        pieces.push_back(piece(text, shaped, start, end, width));
        previousEnd = end;
    }
    if (pieces.empty())
        pieces.push_back(piece(text, shaped, 0, text.size(), width));
    return pieces;
}

} // namespace parvelo
