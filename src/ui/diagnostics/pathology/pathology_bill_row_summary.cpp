#include "ui/diagnostics/pathology/pathology_bill_row_summary.h"

#include "ui/diagnostics/pathology/pathology_bill_rows.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace parvelo {

namespace pathology_bill_row_summary {
namespace {

constexpr int kPadding = 12;
constexpr int kChevron = 20;
constexpr int kGap = 12;

} // namespace
} // namespace pathology_bill_row_summary

namespace summary = pathology_bill_row_summary;

QSize PathologyBillRowSummary::sizeHint(const QStyleOptionViewItem &option,
                                        const QModelIndex &) const
{
    QFont titleFont = option.font;
    titleFont.setBold(true);
    const int lines = QFontMetrics(titleFont).height() + QFontMetrics(option.font).height() + 4;
    return {240, std::max(summary::kChevron, lines) + 2 * summary::kPadding + 1};
}

void PathologyBillRowSummary::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    painter->save();
    const QRect area = option.rect;

    // Hover and focus come from the style, so the keyboard's place is always seen.
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = {};
    const QWidget *view = option.widget;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, view);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(paletteColour(ColourRole::FocusRing), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(area.adjusted(1, 1, -2, -2));
    }

    const QRect chevron(area.right() - summary::kPadding - summary::kChevron,
                        area.center().y() - summary::kChevron / 2, summary::kChevron,
                        summary::kChevron);
    painter->drawPixmap(
        chevron,
        signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), summary::kChevron));

    const int textLeft = area.left() + summary::kPadding;
    const int textWidth = std::max(0, chevron.left() - summary::kGap - textLeft);
    QFont titleFont = option.font;
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(option.font);
    const int top = area.center().y() - (titleMetrics.height() + subtitleMetrics.height() + 4) / 2;
    painter->setFont(titleFont);
    painter->setPen(paletteColour(ColourRole::Text));
    painter->drawText(
        QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(option.font);
    painter->setPen(paletteColour(ColourRole::SecondaryText));
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + 4, textWidth, subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(index.data(PathologyBillRows::SubtitleRole).toString(),
                                   Qt::ElideRight, textWidth));

    painter->setPen(QPen(paletteColour(ColourRole::Outline), 1));
    painter->drawLine(area.left() + summary::kPadding, area.bottom(),
                      area.right() - summary::kPadding, area.bottom());
    painter->restore();
}

} // namespace parvelo
