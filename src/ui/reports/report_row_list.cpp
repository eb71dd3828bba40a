#include "ui/reports/report_row_list.h"

#include "ui/reports/report_row_delegate.h"
#include "ui/reports/report_rows_model.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace parvelo {

ReportRowList::ReportRowList(QWidget *parent)
    : QListView(parent)
    , _rows(new ReportRowsModel(this))
    , _delegate(new ReportRowDelegate(this))
{
    setObjectName(QStringLiteral("reportRowList"));
    setModel(_rows);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    // Every card has one height: ten thousand rows lay out without being measured.
    setUniformItemSizes(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

QRect ReportRowList::cardRect(const QString &key) const
{
    const int row = _rows->rowOfKey(key);
    return row < 0 ? QRect() : visualRect(_rows->index(row));
}

void ReportRowList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Q_EMIT rowActivated(index.row());
}

void ReportRowList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            event->accept();
            Q_EMIT rowActivated(currentIndex().row());
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void ReportRowList::wheelEvent(QWheelEvent *event)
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

void ReportRowList::updateGeometries()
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

void ReportRowList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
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

QSize ReportRowList::sizeHint() const
{
    return {QListView::sizeHint().width(), _contentHeight + 2 * frameWidth()};
}

QSize ReportRowList::minimumSizeHint() const
{
    return {0, _contentHeight + 2 * frameWidth()};
}

} // namespace parvelo
