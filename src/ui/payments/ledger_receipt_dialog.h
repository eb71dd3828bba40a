#pragma once

#include "models/payments/payment_ledger.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace parvelo {

class LedgerReceiptPrinting;
class LedgerReceiptBarrier;

/// A dialog of the ledger page: one receipt, or the choice of how to print a consultation's
/// combined slip. It follows the page's payment permission live, showing its denied form while
/// the permission is withdrawn. It closes on "बंद करें", Escape and a click on the page behind
/// it; printing leaves it open. It holds no state of its own besides what it shows.
class LedgerReceiptDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Action
    {
        QString text;
        QString objectName;
        std::function<void()> trigger;
    };

    /// What the dialog shows while permitted and while not.
    struct Form
    {
        QString title;
        QString content;
        /// The content is a receipt's text: selectable and scrollable.
        bool receiptText = false;
        /// Before "बंद करें".
        std::vector<Action> actions;
        QString deniedTitle;
        QString deniedContent;
    };

    LedgerReceiptDialog(Form form, LedgerReceiptPrinting &printing, QWidget *parent);
    ~LedgerReceiptDialog() override;

    /// The form a receipt gets: its title by operation, its text, and the combined slip's
    /// button for a consultation entry or the PDF and roll buttons for any other.
    static Form receiptForm(const PaymentReceipt &receipt, LedgerReceiptPrinting &printing,
                            std::function<void(PaymentTarget)> openCombined);
    /// The form of the combined slip's choice for `target`.
    static Form combinedForm(const PaymentTarget &target, LedgerReceiptPrinting &printing);

    bool permittedForm() const { return _permitted; }
    QString titleText() const;
    QString contentText() const;
    /// The buttons shown, in order, "बंद करें" last.
    std::vector<QPushButton *> shownButtons() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _refresh();
    void _dropBarrier();

    const Form _form;
    QPointer<LedgerReceiptPrinting> _printing;
    bool _permitted = false;
    QLabel *_title = nullptr;
    QLabel *_content = nullptr;
    QPlainTextEdit *_receiptText = nullptr;
    QProgressBar *_busy = nullptr;
    std::vector<QPushButton *> _actionButtons;
    QPushButton *_closeButton = nullptr;
    QPointer<LedgerReceiptBarrier> _barrier;
};

/// The ledger's `_receipt`: when the screen is current, opens the dialog of `receipt` over the
/// screen; completes when it closes. A consultation entry's combined slip opens over it.
QCoro::Task<> showLedgerReceipt(LedgerReceiptPrinting &printing, PaymentReceipt receipt);

/// The ledger's `_combinedReceipt`: when the screen is current, opens the combined slip's
/// dialog for `target` over `parent` (the screen when null); completes when it closes.
QCoro::Task<> showCombinedReceipt(LedgerReceiptPrinting &printing, PaymentTarget target,
                                  QWidget *parent = nullptr);

} // namespace parvelo
