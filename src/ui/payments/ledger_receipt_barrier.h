#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace parvelo {

/// Lies over the ledger page while one of its dialogs is open: a click on the page closes the
/// dialog instead of reaching the page, and a wheel or key never scrolls or presses what is
/// under it.
class LedgerReceiptBarrier final : public QWidget
{
public:
    LedgerReceiptBarrier(QWidget *page, QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointer<QDialog> _dialog;
};

} // namespace parvelo
