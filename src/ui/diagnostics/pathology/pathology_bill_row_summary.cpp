/*
 * Paints and measures a two-line chevron row by handing both jobs to shared row helpers, with the
 * title read from the model's display role and the second line from
 * PathologyBillRows::SubtitleRole.
 */
#include "ui/diagnostics/pathology/pathology_bill_row_summary.h"

#include "ui/diagnostics/pathology/pathology_bill_rows.h"
#include "ui/widgets/row_paint.h"

namespace parvelo {

QSize PathologyBillRowSummary::sizeHint(const QStyleOptionViewItem &option,
                                        const QModelIndex &) const
{
    return chevronRowSize(option);
}

void PathologyBillRowSummary::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    paintChevronRow(painter, option, index.data(Qt::DisplayRole).toString(),
                    index.data(PathologyBillRows::SubtitleRole).toString());
}

} // namespace parvelo
