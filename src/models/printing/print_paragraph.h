#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

enum class PrintAlign { left, center, right };

/// One paragraph of a slip, or a row of cells set side by side. Every slip is described once as
/// a list of these and laid out for a roll printer or for A4 from the same list.
class PrintParagraph
{
public:
    struct Style
    {
        double size = 11;
        bool bold = false;
        PrintAlign align = PrintAlign::left;
    };

    PrintParagraph(QString text, Style style);
    explicit PrintParagraph(QString text)
        : PrintParagraph(std::move(text), Style {})
    { }

    /// A row's own size, weight and alignment are never used: renderers take them from each
    /// cell. Without flexes every cell counts 1.
    static PrintParagraph row(std::vector<PrintParagraph> cells,
                              std::optional<std::vector<int>> columnFlexes = std::nullopt);

    /// A plain paragraph's own text; a row's cells joined with "  |  ", which is what the size
    /// limits count and what decides between PDF text and an image.
    QString text() const;

    /// The paragraph's text as given, empty for a row.
    const QString &ownText() const { return _text; }
    bool isRow() const { return _cells.has_value(); }
    const std::optional<std::vector<PrintParagraph>> &cells() const { return _cells; }
    const std::optional<std::vector<int>> &columnFlexes() const { return _columnFlexes; }
    /// The flexes a renderer uses: the given ones, or 1 for every cell.
    std::vector<int> effectiveFlexes() const;
    /// The flexes a renderer may trust: one a cell, none below 1. Any other row throws
    /// PrintDocumentException("पर्ची की पंक्तियाँ सही नहीं हैं।").
    std::vector<int> checkedFlexes() const;
    double size() const { return _style.size; }
    bool bold() const { return _style.bold; }
    PrintAlign align() const { return _style.align; }

private:
    QString _text;
    std::optional<std::vector<PrintParagraph>> _cells;
    std::optional<std::vector<int>> _columnFlexes;
    Style _style;
};

/// One column handed to the row rasteriser.
struct PrintTextColumn
{
    QString text;
    double size = 11;
    bool bold = false;
    PrintAlign align = PrintAlign::left;
    int flex = 1;
};

/// One rendered strip, placed in PDFs as an image. `width` and `height` are points at scale 1;
/// the bitmap is that size times the rendering scale, rounded up.
struct PrintTextImage
{
    QByteArray pngBytes;
    double width = 0;
    double height = 0;
    /// The source text drawn in the strip; a composite row strip joins its columns' texts with
    /// "  |  ".
    QString text;
};

} // namespace parvelo
