#include "ui/widgets/full_height_list.h"

#include "ui/theme/look.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

namespace parvelo {

FullHeightList::FullHeightList(QWidget *parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setSurface(this, SurfaceLook::Clear);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QListView::activated, this, &FullHeightList::opened);
    // Styles that activate on a double click still open a card on one.
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (!style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, this))
            emit opened(index);
    });
}

void FullHeightList::wheelEvent(QWheelEvent *event)
{
    // The page around the list does the scrolling; the list has nothing to scroll.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
            QCoreApplication::sendEvent(area->viewport(), event);
            return;
        }
    }
    event->ignore();
}

void FullHeightList::updateGeometries()
{
    QListView::updateGeometries();
    const int height = contentsSize().height();
    if (height != _contentHeight) {
        _contentHeight = height;
        updateGeometry();
    }
    // The page scrolls, never the list: whatever the list's own layout left at the top.
    if (verticalScrollBar()->value() != 0)
        verticalScrollBar()->setValue(0);
}

void FullHeightList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (!current.isValid() || !hasFocus())
        return;
    // The page around the list brings the card under the keyboard into view.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(ancestor);
        if (!area || !area->widget())
            continue;
        const QRect rect = visualRect(current);
        const QPoint centre = viewport()->mapTo(area->widget(), rect.center());
        area->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
        return;
    }
}

QSize FullHeightList::sizeHint() const
{
    return {QListView::sizeHint().width(), _contentHeight + 2 * frameWidth()};
}

QSize FullHeightList::minimumSizeHint() const
{
    return {0, _contentHeight + 2 * frameWidth()};
}

} // namespace parvelo
