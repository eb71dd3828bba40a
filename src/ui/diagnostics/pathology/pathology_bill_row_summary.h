#pragma once

#include <QStyledItemDelegate>

namespace parvelo {

/// One saved bill's row in the lab's bill history: the title in bold on one line, the
/// subtitle under it, a chevron at the right and a thin divider under the row. Both lines end
/// with an ellipsis rather than wrapping.
class PathologyBillRowSummary final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace parvelo
