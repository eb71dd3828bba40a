#pragma once

#include "models/booking/staff_booking_kind.h"
#include "models/payments/payment_ledger.h"
#include "models/payments/token_payment_summary.h"
#include "platform/subscription.h"
#include "services/printing/print_job.h"
#include "services/queue/queue_service.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace parvelo {

class PaymentEntryDialog;
class PaymentLedgerService;
class PaymentPermission;
class ScreenOpener;
class TimerFactory;

/// "टोकन और भुगतान रसीद": shown once a counter token is issued. It shows the token, lets staff
/// who may take payments record the consultation fee in place through the payment ledger, and
/// prints one slip with the token and the verified payment state. It writes nothing itself.
/// Under the print buttons it shows what `screens` builds, embedded, for adding the token to
/// the patient's customer app.
class StaffBookingReceiptDialog final : public QDialog
{
    Q_OBJECT

public:
    /// `screens`, when given, must outlive the dialog.
    StaffBookingReceiptDialog(IssuedToken token, StaffBookingKind kind,
                              std::shared_ptr<PaymentLedgerService> service, TimerFactory &timers,
                              const ScreenOpener *screens, QWidget *parent = nullptr);
    ~StaffBookingReceiptDialog() override;

    const PaymentTarget &target() const { return _target; }
    PaymentPermission *permission() const { return _permission; }
    const std::optional<PaymentAccountView> &account() const { return _account; }
    const std::optional<PaymentReceipt> &inlineReceipt() const { return _inlineReceipt; }
    bool loading() const { return _loading; }
    bool printing() const { return _printing; }
    bool savingPayment() const { return _saving; }
    const std::optional<QString> &errorText() const { return _error; }
    /// The in-place payment form, while one is shown.
    PaymentEntryDialog *paymentForm() const { return _form; }
    /// The part that adds the token to the patient's customer app; none without one.
    QWidget *claimPart() const { return _claimPart; }

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool _sessionCurrent() const;
    bool _paymentCurrent() const;
    bool _busy() const;

    void _onAccess(bool allowed);
    QCoro::Task<std::optional<PaymentAccountView>> _load();
    TokenPaymentSummary _summary(const std::optional<PaymentAccountView> &account) const;
    QCoro::Task<> _print(bool thermal);
    /// Loads the account again and prints the slip: the job's message, or none when the
    /// rights changed before it was sent.
    QCoro::Task<std::optional<QString>> _printSlip(bool thermal, PrintRequestCheck current,
                                                   bool allowedAtStart);
    QCoro::Task<> _record();
    /// Loads the account again and records a payment through the separate form.
    QCoro::Task<> _collectThroughForm();
    void _onInlineSaving(bool saving);
    void _onInlineRecorded(const PaymentReceipt &receipt);
    void _refresh();
    void _showForm(bool shown);
    /// Lets the body take the height it needs up to what the screen has room for, keeping
    /// the buttons below it in view.
    void _fitToScreen();

    const IssuedToken _token;
    const StaffBookingKind _kind;
    const std::shared_ptr<PaymentLedgerService> _service;
    TimerFactory &_timers;
    const PaymentTarget _target;
    std::optional<QString> _uid;
    PaymentPermission *_permission;
    Subscription _accessSubscription;
    std::optional<PaymentAccountView> _account;
    std::optional<PaymentReceipt> _inlineReceipt;
    bool _loading = false;
    bool _printing = false;
    bool _saving = false;
    bool _reloadAfterSave = false;
    int _loadGeneration = 0;
    int _accessGeneration = 0;
    std::optional<QString> _error;

    QScrollArea *_scroll = nullptr;
    QLabel *_paymentLines = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLine = nullptr;
    QPushButton *_retryButton = nullptr;
    QVBoxLayout *_formSlot = nullptr;
    PaymentEntryDialog *_form = nullptr;
    QString _formKey;
    QPushButton *_recordButton = nullptr;
    QLabel *_note = nullptr;
    QPushButton *_thermalButton = nullptr;
    QPushButton *_a4Button = nullptr;
    QPushButton *_closeButton = nullptr;
    QWidget *_claimPart = nullptr;
    QWidget *_claimHolder = nullptr;
};

/// Opens the receipt dialog of a just-issued token over `parent`; completes when it is closed.
/// `service` and `timers` serve the dialog's loads, payments and prints; `screens` (which must
/// outlive the dialog) builds its part for the patient's customer app.
QCoro::Task<> showStaffBookingReceipt(QWidget *parent, StaffBookingKind kind,
                                      std::shared_ptr<PaymentLedgerService> service,
                                      IssuedToken token,
                                      std::reference_wrapper<TimerFactory> timers,
                                      const ScreenOpener *screens);

} // namespace parvelo
