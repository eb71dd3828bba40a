#pragma once

#include "models/printing/print_paragraph.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <vector>

class QTextLayout;

namespace parvelo {

class PrintFontLoad;

/// Paints print text (Hindi, English or mixed) with the bundled fonts into PNG strips that the
/// PDF builders place as images. Works in points; each strip is painted at `scale` pixels a
/// point (3 for A4, 1 for a roll printer's head whose width is given in its pixels).
class PrintTextRenderer final
{
public:
    struct Options
    {
        int linesPerSegment = 6;
        double scale = 3.0;
        PrintAlign textAlign = PrintAlign::left;
        double verticalPadding = 4.0;
    };

    /// Renders share the process's one font load unless a test gives its own.
    explicit PrintTextRenderer(PrintFontLoad *fonts = nullptr);

    /// The text's strips of at most `linesPerSegment` lines each, in text order; `width` is the
    /// strip width in points. An empty text gives one strip one line high.
    QCoro::Task<std::vector<PrintTextImage>> render(QString text, bool bold, double fontSize,
                                                    double width, Options options) const;
    QCoro::Task<std::vector<PrintTextImage>> render(QString text, bool bold, double fontSize,
                                                    double width) const;

    /// Columns side by side with `gap` points between them, in composite strips of the full
    /// `width`; as many strips as the column with the most.
    QCoro::Task<std::vector<PrintTextImage>> renderRow(std::vector<PrintTextColumn> columns,
                                                       double gap, double scale, double width,
                                                       int linesPerSegment = 6) const;

    /// Awaits the shared font load.
    QCoro::Task<void> _loadFont() const;

    /// The synchronous halves, for callers that have awaited the font load themselves.
    static std::vector<PrintTextImage> renderLoaded(const QString &text, bool bold, double fontSize,
                                                    double width, const Options &options);
    static std::vector<PrintTextImage> renderRowLoaded(const std::vector<PrintTextColumn> &columns,
                                                       double gap, double scale, double width,
                                                       int linesPerSegment);
    /// The columns' widths in points, sharing `width` less the gaps by flex; refuses a row
    /// without columns, a flex below 1 and a column of 8 points or less.
    static std::vector<double> renderRowWidths(const std::vector<PrintTextColumn> &columns,
                                               double gap, double width);
    /// The whole text laid out as its strips are painted from: lines `width` - 8 wide on the
    /// 1.4 × size grid, in points. The fonts must be loaded.
    static std::unique_ptr<QTextLayout> textLayout(const QString &text, bool bold, double fontSize,
                                                   double width, PrintAlign align);

private:
    PrintFontLoad *_fonts;
};

} // namespace parvelo
