#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace parvelo {

/// One piece of a report table's cell or of a report warning, as the PDF places it: printable
/// ASCII short enough for its box is PDF text; anything else is a PNG picture of at most twelve
/// laid-out lines, placed at its width and height in points. Cheap to copy (shared bytes).
class CellImage final
{
public:
    static CellImage textPiece(QString text);
    /// `shown` is the part of the cell's text that the picture holds.
    static CellImage imagePiece(QByteArray png, double width, double height, QString shown);

    bool isImage() const { return _image; }
    /// A text piece's text; an image piece's part of the cell's text.
    const QString &text() const { return _text; }
    /// An image piece's PNG bytes (empty for a text piece).
    const QByteArray &png() const { return _png; }
    /// An image piece's size in points (zero for a text piece: its line is measured by the page).
    double width() const { return _width; }
    double height() const { return _height; }

private:
    CellImage() = default;

    bool _image = false;
    QString _text;
    QByteArray _png;
    double _width = 0;
    double _height = 0;
};

/// The lines of report cell text in pictures: the bundled Devanagari face (Latin falls through
/// to Noto Sans), 8 pt on a 1.35 line grid, dark ink on white, drawn at three pixels a point.
struct ReportPdfCellStyle
{
    static constexpr double fontSize = 8;
    static constexpr double lineHeight = 1.35 * fontSize;
    static constexpr int linesPerPiece = 12;
    static constexpr double scale = 3;
    /// The picture's white border around the laid-out text.
    static constexpr double inset = 2;
};

/// The pieces of `text` in a box `width` points wide, in text order. Short printable ASCII (or
/// digits and dots at 5 pt a character) is one text piece; anything else is laid out at
/// `width` - 4 and cut into pictures of twelve lines, each `width` wide and its lines' height
/// plus 4 high. Every character lands in exactly one piece: StateError "Unable to lay out report
/// text without losing content." when the lines cannot be matched to the text, and "Text
/// rendering failed." when a picture cannot be made. The fonts must be loaded; any thread.
std::vector<CellImage> reportPdfCellPieces(const QString &text, double width);

/// Whether `text` stays PDF text in a box `width` points wide.
bool reportPdfCellIsText(const QString &text, double width);

} // namespace parvelo
