/*
 * Measures and paints list rows from a style option. chevronRowSize() and paintRowTitles() both
 * rest on rowTitlesHeight(), so the room reserved and the block painted agree. The smaller
 * painters leave their pen, brush or font set on the painter; paintChevronRow() saves and restores
 * it around them.
 */
#include "ui/widgets/row_paint.h"

#include "ui/theme/palette.h"
#include "ui/theme/signs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace parvelo {

namespace row_paint {
namespace {

/// Between the title and the subtitle, and between subtitle lines.
constexpr int kLineGap = 4;
/// Around a chevron row's content.
constexpr int kPadding = 12;
constexpr int kChevron = 20;
/// Between the titles and the chevron.
constexpr int kGap = 12;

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
        // The pen reaches one pixel to each side of the outline. In a 100 by 40 row at 0 the
        // outline runs from 1 to 98 across and 1 to 38 down, so the ring stays inside the row.
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
}

int rowTitlesHeight(const QStyleOptionViewItem &option, int subtitleLines)
{
    const int lines = std::max(1, subtitleLines);
    // Each subtitle line brings the gap above it: a title of 20 and two lines of 16 give 20 + 2 *
    // (16 + 4) = 60.
    return QFontMetrics(row_paint::titleFont(option)).height()
        + lines * (QFontMetrics(option.font).height() + row_paint::kLineGap);
}

void paintRowTitles(QPainter *painter, const QStyleOptionViewItem &option, int left, int width,
                    const QString &title, const QString &subtitle)
{
    const QFont bold = row_paint::titleFont(option);
    const QFontMetrics titleMetrics(bold);
    const QFontMetrics subtitleMetrics(option.font);
    // An empty subtitle still gives one empty line, in step with the minimum of one in
    // rowTitlesHeight().
    const QStringList lines = subtitle.split(u'\n');
    // In a row 85 high at 0 the centre is 42, so a block of 60 starts at 12.
    const int top = option.rect.center().y() - rowTitlesHeight(option, int(lines.size())) / 2;
    painter->setFont(bold);
    painter->setPen(paletteColour(ColourRole::Text));
    painter->drawText(QRect(left, top, width, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, width));
    painter->setFont(option.font);
    painter->setPen(paletteColour(ColourRole::SecondaryText));
    int lineTop = top + titleMetrics.height() + row_paint::kLineGap;
    for (const QString &line : lines) {
        painter->drawText(QRect(left, lineTop, width, subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(line, Qt::ElideRight, width));
        lineTop += subtitleMetrics.height() + row_paint::kLineGap;
    }
}

void paintRowDivider(QPainter *painter, const QRect &area, int inset)
{
    painter->setPen(QPen(paletteColour(ColourRole::Outline), 1));
    painter->drawLine(area.left() + inset, area.bottom(), area.right() - inset, area.bottom());
}

QSize chevronRowSize(const QStyleOptionViewItem &option, int subtitleLines)
{
    // The last 1 is the divider's line: a block of 60 gives 60 + 24 + 1 = 85. `subtitleLines` must
    // match the lines in the subtitle painted later, or the block outgrows its padding.
    return {240,
            std::max(row_paint::kChevron, rowTitlesHeight(option, subtitleLines))
                + 2 * row_paint::kPadding + 1};
}

void paintChevronRow(QPainter *painter, const QStyleOptionViewItem &option, const QString &title,
                     const QString &subtitle)
{
    painter->save();
    const QRect area = option.rect;
    paintRowBackground(painter, option);

    const QRect chevron(area.right() - row_paint::kPadding - row_paint::kChevron,
                        area.center().y() - row_paint::kChevron / 2, row_paint::kChevron,
                        row_paint::kChevron);
    painter->drawPixmap(
        chevron,
        signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), row_paint::kChevron));

    const int textLeft = area.left() + row_paint::kPadding;
    // In an area 300 wide at 0 the chevron starts at 299 - 12 - 20 = 267, which leaves 267 - 12 -
    // 12 = 243 for the text; a very narrow row gets 0 instead of a negative width.
    paintRowTitles(painter, option, textLeft,
                   std::max(0, chevron.left() - row_paint::kGap - textLeft), title, subtitle);
    paintRowDivider(painter, area, row_paint::kPadding);
    painter->restore();
}

} // namespace parvelo
