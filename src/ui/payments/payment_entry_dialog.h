#pragma once

#include "models/payments/payment_ledger.h"
#include "services/payments/payment_entry_attempt.h"
#include "ui/payments/payment_entry_controller.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;

namespace parvelo {

class FieldErrorLine;
class PaymentLedgerService;
class PaymentPermission;

/// The one place where a counter records a real payment or refund on an account: amount,
/// method, reference and note, a tick that the money really changed hands, then
/// PaymentLedgerService::record under an operation id drawn once and kept for every retry.
///
/// A plain consultation fee gets a short form (tick and Cash or UPI). Inline, the form sits
/// bare inside another dialog, saves as soon as the tick and a method are given, and reports
/// through the two callbacks; as a modal dialog it closes with the recorded receipt.
///
/// The dialog shows and forwards; its PaymentEntryController holds the entry and runs the
/// save.
class PaymentEntryDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Options
    {
        /// The receipt being refunded; none for a payment.
        std::optional<PaymentReceipt> refunded;
        /// The account as the opener last loaded it; the day view refunds without one.
        std::optional<PaymentAccountView> account;
        bool inlineForm = false;
        /// Inline only: the recorded receipt, while the same user may still take payments.
        std::function<void(const PaymentReceipt &)> onRecorded;
        /// True when an attempt starts (after the form's own checks), false when it ends,
        /// whatever the outcome, even after the form is gone.
        std::function<void(bool)> onSaving;
    };

    /// `service` and `permission` are shared with the opener; a permission that is gone
    /// counts as withdrawn.
    PaymentEntryDialog(std::shared_ptr<PaymentLedgerService> service, PaymentTarget target,
                       PaymentPermission *permission, Options options, QWidget *parent = nullptr);
    ~PaymentEntryDialog() override;

    /// The short form: a payment on a simple consultation account.
    bool shortForm() const { return _controller->shortForm(); }
    bool saving() const { return _controller->saving(); }
    bool saved() const { return _controller->saved(); }
    const std::optional<QString> &operationId() const { return _controller->operationId(); }
    const std::optional<QString> &errorText() const { return _controller->errorText(); }
    std::optional<PaymentMethod> method() const { return _controller->method(); }
    /// The modal result, once accepted.
    const std::optional<PaymentReceipt> &recorded() const { return _recorded; }

    /// The tick of the short form, else the amount.
    void focusFirstField();

    /// What the save button does.
    void save();

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::vector<std::vector<QWidget *>> _enterStops() const;
    /// Where the form starts: the tick of the short form, else the amount.
    QWidget *_firstField() const;
    /// The field that the form's own checks found wrong in `input`, or null.
    QWidget *_inputAt(const PaymentEntryAttempt::Input &input) const;
    void _onEnter(QWidget *input);
    void _buildBody(QWidget *body);
    void _refresh();
    /// Shows the controller's error under `field`, or at the line's own place, and brings it
    /// into view.
    void _showError(QWidget *field);
    void _onRecorded(const PaymentReceipt &receipt);
    void _chooseChip(PaymentMethod method, bool selected);
    void _openMoreOptions();
    void _maybeAutoSave();

    const Options _options;
    std::unique_ptr<PaymentEntryController> _controller;

    bool _moreOptions = false;
    /// The field the controller's error is about, if it is about one.
    QPointer<QWidget> _errorField;
    std::optional<PaymentReceipt> _recorded;

    QLabel *_denied = nullptr;
    QWidget *_content = nullptr;
    QLabel *_refundOf = nullptr;
    QLabel *_savedText = nullptr;
    QCheckBox *_tick = nullptr;
    QWidget *_chipRow = nullptr;
    QPushButton *_cashChip = nullptr;
    QPushButton *_upiChip = nullptr;
    QLabel *_autoSaveHint = nullptr;
    QPushButton *_moreButton = nullptr;
    QWidget *_amountRow = nullptr;
    QLineEdit *_amount = nullptr;
    QWidget *_methodRow = nullptr;
    QComboBox *_methodBox = nullptr;
    QLabel *_referenceLabel = nullptr;
    QLineEdit *_reference = nullptr;
    QLabel *_noteLabel = nullptr;
    QLineEdit *_note = nullptr;
    FieldErrorLine *_errorLine = nullptr;
    QLabel *_retryHint = nullptr;
    QProgressBar *_progress = nullptr;
    QPushButton *_saveButton = nullptr;
    QPushButton *_closeButton = nullptr;
    QScrollArea *_scroll = nullptr;
};

/// Opens the full or short form as a modal dialog over `parent`: the recorded receipt, or none
/// when it was closed without one.
QCoro::Task<std::optional<PaymentReceipt>>
showPaymentEntryDialog(QWidget *parent, std::shared_ptr<PaymentLedgerService> service,
                       PaymentTarget target, PaymentPermission *permission,
                       std::optional<PaymentReceipt> refunded,
                       std::optional<PaymentAccountView> account);

} // namespace parvelo
