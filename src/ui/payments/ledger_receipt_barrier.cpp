/*
 * Covers the page with a dimmed child widget that follows the page's size, stays above its other
 * children and turns a mouse press into reject() on the dialog.
 */
#include "ui/payments/ledger_receipt_barrier.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace parvelo {

LedgerReceiptBarrier::LedgerReceiptBarrier(QWidget *page, QDialog *dialog)
    : QWidget(page)
    , _dialog(dialog)
{
    setObjectName(u"ledgerReceiptBarrier"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(page->rect());
    page->installEventFilter(this);
    raise();
    show();
}

bool LedgerReceiptBarrier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // A child added later is stacked above its older siblings, so the barrier raises itself again
    // to stay in front.
    if (watched == parent() && event->type() == QEvent::ChildAdded)
        raise();
    return QWidget::eventFilter(watched, event);
}

void LedgerReceiptBarrier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 70));
}

void LedgerReceiptBarrier::mousePressEvent(QMouseEvent *event)
{
    // An ignored mouse event would travel on to the parent page.
    event->accept();
    if (_dialog)
        _dialog->reject();
}

void LedgerReceiptBarrier::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void LedgerReceiptBarrier::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

} // namespace parvelo
