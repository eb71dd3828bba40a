#include "ui/diagnostics/pathology/pathology_bill_row_summary.h"

#include "ui/diagnostics/pathology/pathology_bill_rows.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/row_paint.h"

#include <QPainter>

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
    return {240, std::max(summary::kChevron, rowTitlesHeight(option)) + 2 * summary::kPadding + 1};
}

void PathologyBillRowSummary::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    painter->save();
    const QRect area = option.rect;
    paintRowBackground(painter, option);

    const QRect chevron(area.right() - summary::kPadding - summary::kChevron,
                        area.center().y() - summary::kChevron / 2, summary::kChevron,
                        summary::kChevron);
    painter->drawPixmap(
        chevron,
        signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), summary::kChevron));

    const int textLeft = area.left() + summary::kPadding;
    paintRowTitles(painter, option, textLeft,
                   std::max(0, chevron.left() - summary::kGap - textLeft),
                   index.data(Qt::DisplayRole).toString(),
                   index.data(PathologyBillRows::SubtitleRole).toString());
    paintRowDivider(painter, area, summary::kPadding);
    painter->restore();
}

} // namespace parvelo
