#pragma once

#include "models/printing/print_paragraph.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace parvelo {

/// One printed line of a roll slip: printable ASCII, at most the document's columns long.
struct ThermalTextLine
{
    QString text;
    bool bold = false;
    PrintAlign align = PrintAlign::left;

    friend bool operator==(const ThermalTextLine &, const ThermalTextLine &) = default;
};

/// A slip laid out as fixed-width romanised text for 58 mm (32 columns) and 80 mm (48 columns)
/// roll printers, and its PDF in a monospaced font that any roll driver prints.
class ThermalTextDocument final
{
public:
    static constexpr int kMaxCharacters = 200'000;
    static constexpr int kMaxLines = 10'000;

    /// Romanises and wraps every paragraph; rows become padded columns. Throws
    /// `PrintDocumentException` for a wrong column count, a bad row, a slip too large or
    /// empty, or a character that cannot be romanised. Built completely or not at all.
    static ThermalTextDocument fromParagraphs(const std::vector<PrintParagraph> &paragraphs,
                                              int columns = 32);

    /// Splits at line feeds and word-wraps each piece to `width`; every piece gives at least
    /// one line, so an empty text gives one empty line.
    static QStringList wrap(const QString &text, int width);

    const std::vector<ThermalTextLine> &lines() const { return _lines; }
    int columns() const { return _columns; }

    /// The slip as PDF bytes on pages of `pageSize` points (the writer rounds to whole
    /// points), 4 mm margins, `title` romanised as every page's header and "Page n/N" below.
    /// Synchronous: the work is CPU only and takes a few milliseconds for a slip. Throws
    /// `PrintDocumentException` when the title cannot be romanised or the page cannot hold
    /// the columns and a line, and `StateError` when the bundled font cannot be loaded.
    QByteArray renderPdf(const QString &title, const QSizeF &pageSize) const;

private:
    ThermalTextDocument(std::vector<ThermalTextLine> lines, int columns)
        : _lines(std::move(lines))
        , _columns(columns)
    { }

    std::vector<ThermalTextLine> _lines;
    int _columns;
};

} // namespace parvelo
