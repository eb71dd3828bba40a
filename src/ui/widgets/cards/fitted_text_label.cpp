#include "ui/widgets/cards/fitted_text_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>

namespace parvelo {

namespace fitted_text_label {
namespace {

/// The lines `text` takes at `width`, at most `maxLines`, the last one cut with an ellipsis
/// when more would follow. A word longer than the width breaks where it must.
QStringList fittedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QString flat = text;
    flat.replace(u'\n', u' ');
    QStringList lines;
    if (flat.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (lines.size() == maxLines - 1 && end < flat.size()) {
            lines.append(QFontMetrics(font).elidedText(flat.mid(start), Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace
} // namespace fitted_text_label

FittedTextLabel::FittedTextLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent)
    , _full(text)
    , _maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setProperty("fullText", text);
}

int FittedTextLabel::heightForWidth(int width) const
{
    const auto lines = linesFor(width).size();
    return int(std::max<qsizetype>(lines, 1)) * fontMetrics().lineSpacing();
}

QSize FittedTextLabel::sizeHint() const
{
    const int width = std::min(fontMetrics().horizontalAdvance(_full), 480);
    return {width, heightForWidth(width)};
}

QSize FittedTextLabel::minimumSizeHint() const
{
    return {0, fontMetrics().lineSpacing()};
}

void FittedTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    setText(linesFor(event->size().width()).join(u'\n'));
}

// A layout asks for the height at one width again and again while it settles; laying the text
// out for each answer was most of what a page of cards cost.
const QStringList &FittedTextLabel::linesFor(int width) const
{
    if (width != _fittedWidth || font() != _fittedFont) {
        _fitted = fitted_text_label::fittedLines(_full, font(), width, _maxLines);
        _fittedWidth = width;
        _fittedFont = font();
    }
    return _fitted;
}

} // namespace parvelo
