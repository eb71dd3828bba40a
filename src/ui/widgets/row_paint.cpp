#include "ui/widgets/row_paint.h"

#include "ui/theme/palette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace parvelo {

namespace row_paint {
namespace {

/// Between the title and the subtitle.
constexpr int kLineGap = 4;

QFont titleFont(const QStyleOptionViewItem &option)
{
    QFont font = option.font;
    font.setBold(true);
    return font;
}

} // namespace
} // namespace row_paint

void paintRowBackground(QPainter *painter, const QStyleOptionViewItem &option)
{
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = {};
    const QWidget *view = option.widget;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, view);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(paletteColour(ColourRole::FocusRing), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
}

int rowTitlesHeight(const QStyleOptionViewItem &option)
{
    return QFontMetrics(row_paint::titleFont(option)).height() + QFontMetrics(option.font).height()
        + row_paint::kLineGap;
}

void paintRowTitles(QPainter *painter, const QStyleOptionViewItem &option, int left, int width,
                    const QString &title, const QString &subtitle)
{
    const QFont bold = row_paint::titleFont(option);
    const QFontMetrics titleMetrics(bold);
    const QFontMetrics subtitleMetrics(option.font);
    const int top = option.rect.center().y() - rowTitlesHeight(option) / 2;
    painter->setFont(bold);
    painter->setPen(paletteColour(ColourRole::Text));
    painter->drawText(QRect(left, top, width, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, width));
    painter->setFont(option.font);
    painter->setPen(paletteColour(ColourRole::SecondaryText));
    painter->drawText(QRect(left, top + titleMetrics.height() + row_paint::kLineGap, width,
                            subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(subtitle, Qt::ElideRight, width));
}

void paintRowDivider(QPainter *painter, const QRect &area, int inset)
{
    painter->setPen(QPen(paletteColour(ColourRole::Outline), 1));
    painter->drawLine(area.left() + inset, area.bottom(), area.right() - inset, area.bottom());
}

} // namespace parvelo
