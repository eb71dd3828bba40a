/*
 * Turns a left click, Enter or Space into rowActivated(), which carries the row's place among the
 * shown rows. The list creates its own model and delegate as its children; they belong together,
 * since the delegate paints only from a ReportRowsModel.
 */
#include "ui/reports/report_row_list.h"

#include "ui/reports/report_row_delegate.h"
#include "ui/reports/report_rows_model.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace parvelo {

ReportRowList::ReportRowList(QWidget *parent)
    : FullHeightList(parent)
    , _rows(new ReportRowsModel(this))
    , _delegate(new ReportRowDelegate(this))
{
    setObjectName(QStringLiteral("reportRowList"));
    setModel(_rows);
    setItemDelegate(_delegate);
    // Every card has one height: ten thousand rows lay out without being measured.
    setUniformItemSizes(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QRect ReportRowList::cardRect(const QString &key) const
{
    const int row = _rows->rowOfKey(key);
    return row < 0 ? QRect() : visualRect(_rows->index(row));
}

void ReportRowList::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so its own handling of the click is done before a receiver of
    // rowActivated() acts.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The place of the release counts; outside the cards the index is invalid and nothing is
    // emitted.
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
            // The key ends here, so the base class does not act on it as well. Without a current
            // card it goes on to the base class.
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

} // namespace parvelo
