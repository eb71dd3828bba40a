/*
 * Breaks a list of items into lines by walking it once from left to right. The same walk,
 * arrange(), answers heightForWidth() and carries out setGeometry(), so the measured height and
 * the real placing agree on every line break. The layout owns the items in its list until takeAt()
 * hands one out.
 */
#include "ui/widgets/layouts/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace parvelo {

FlowLayout::FlowLayout(QWidget *parent, int horizontalGap, int verticalGap)
    : QLayout(parent)
    , _horizontalGap(horizontalGap)
    , _verticalGap(verticalGap)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // This deletes the layout items only; the widgets behind them belong to their parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The largest single item sets the minimum, since each may end up on a line of its own. The
    // height of several lines comes from heightForWidth().
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One line of every item: the width a caller should offer to avoid wrapping.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : _items) {
        if (width > 0)
            width += _horizontalGap;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The first item of a line is never wrapped, so one wider than the area leaves no blank
        // line above it. With a width of 100, a gap of 8 and three items of 40, the second ends at
        // 88 and stays, while the third would end at 136 and wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + _verticalGap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _horizontalGap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    const QMargins margins = contentsMargins();
    // The top margin is already in y, so only the bottom one is added.
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace parvelo
