/*
 * Sizes the label by its full-size text but draws it by hand, scaling a copy of the font at paint
 * time, so the widget's own font keeps the full size.
 */
#include "ui/reports/fitted_figure.h"

#include <QPainter>

#include <algorithm>

namespace parvelo {

FittedFigure::FittedFigure(const QString &text, const QColor &ink, QWidget *parent)
    : QLabel(text, parent)
    , _ink(ink)
{
    QFont big = font();
    big.setBold(true);
    big.setPointSizeF(std::max(12.0, font().pointSizeF() * 1.9));
    setFont(big);
    setMinimumWidth(40);
    // Ignored width lets a layout squeeze the label below its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize FittedFigure::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text()), QFontMetrics(font()).height()};
}

QSize FittedFigure::minimumSizeHint() const
{
    return {40, QFontMetrics(font()).height()};
}

void FittedFigure::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont fitted = font();
    const int wide = QFontMetrics(fitted).horizontalAdvance(text());
    // Text 200 pixels wide in a 100-pixel label takes a 19-point font to 9.5; shrinking stops at
    // 4.
    if (wide > width() && wide > 0)
        fitted.setPointSizeF(std::max(4.0, fitted.pointSizeF() * width() / wide));
    painter.setFont(fitted);
    painter.setPen(_ink);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace parvelo
