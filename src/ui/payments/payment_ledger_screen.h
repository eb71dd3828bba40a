#pragma once

#include "models/payments/payment_ledger.h"
#include "platform/subscription.h"
#include "platform/value.h"
#include "services/payments/payment_ledger_service.h"
#include "services/reports/report_export_native.h"
#include "ui/widgets/screen_guard.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace parvelo {

class Clock;
class LedgerAccountSection;
class LedgerCashCountCard;
class LedgerReceiptPrinting;
class PaymentPermission;
class TimerFactory;

/// Settles which patient record a customer-booked consultation is for: finds or creates it from
/// the token's typed details and confirms the age to book with. Gives the record's id, or none
/// when the user cancelled or `canContinue` turned false; the errors of the patient forms pass
/// through. `context` is the ledger screen the dialogs open over.
using LedgerPatientChoice = std::function<QCoro::Task<std::optional<QString>>(
    QWidget *context, QString businessId, Value token, std::function<bool()> canContinue)>;

/// What a payment ledger screen works with. Everything referenced must outlive the screen.
struct PaymentLedgerDeps
{
    const Clock &clock;
    TimerFactory &timers;
    /// The screen's one ledger service, shared with the entry forms it opens.
    std::function<std::shared_ptr<PaymentLedgerService>()> services;
    LedgerPatientChoice choosePatient;
    /// Where receipt files are saved: the report saver's Documents folder.
    DocumentsFolderLookup documentsFolder;
};

/// The one screen on which a business sees and records payments. Opened on an account it
/// shows that account's bill, totals and balance with its receipts; opened without one it is
/// the day view: one business day's receipts of the ledger with the counter's cash count.
///
/// The screen follows the user's payment permission live: without it the body is only the
/// permission text and nothing loaded stays shown. A generation, raised by every load, every
/// loss of permission and the screen's end, drops the results of every older step.
class PaymentLedgerScreen final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString permissionText = QStringLiteral(
        "भुगतान अनुमति की सर्वर से पुष्टि आवश्यक है। स्टाफ के लिए संचालक “भुगतान प्रबंधन” चालू करें।");

    PaymentLedgerScreen(PaymentLedgerDeps deps, QString ownerId, bool pharmacy,
                        std::optional<PaymentTarget> target, QWidget *parent = nullptr);
    ~PaymentLedgerScreen() override;

    const QString &ownerId() const { return _ownerId; }
    bool pharmacy() const { return _pharmacy; }
    const std::optional<PaymentTarget> &target() const { return _target; }
    const PaymentLedgerDeps &deps() const { return _deps; }
    const std::shared_ptr<PaymentLedgerService> &service() const { return _service; }
    PaymentPermission *permission() const { return _permission; }

    const std::optional<PaymentAccountView> &account() const { return _account; }
    const std::vector<PaymentReceipt> &receipts() const { return _receipts; }
    /// The receipts the list shows: in the day view only the chosen counter's.
    std::vector<PaymentReceipt> shownReceipts() const;
    bool more() const { return _more; }
    QDate day() const { return _day; }
    const std::optional<QString> &counter() const { return _counter; }
    const std::optional<QString> &errorText() const { return _error; }
    const std::optional<QString> &accountErrorText() const { return _accountError; }
    bool busy() const { return _busy; }
    const Generation &generation() const { return _generation; }

    /// The receipts' dialogs and prints, one print or save at a time on this screen.
    LedgerReceiptPrinting *receiptPrinting() const { return _receiptPrinting; }
    bool printing() const;

    /// Still open, permitted, and the user who opened it is still signed in.
    bool _current() const;
    /// The load of the account (unless `more`) and of a page of receipts.
    QCoro::Task<> _load(bool more = false);
    /// A payment on the account, or a refund of `refunded`, through the entry form.
    QCoro::Task<> _record(std::optional<PaymentReceipt> refunded = std::nullopt);
    /// Settles the fee of a consultation that waits for its patient.
    QCoro::Task<> _finalizeFee();
    /// Lets the user choose another day (day view).
    QCoro::Task<> _pickDay();
    /// Narrows the day view to one counter; none is every counter.
    void _chooseCounter(std::optional<QString> counter);
    /// The receipt's own dialog.
    QCoro::Task<> _receipt(PaymentReceipt receipt);
    /// The combined token and payment receipt of a consultation.
    QCoro::Task<> _combinedReceipt(PaymentTarget target);

    /// The day's first instant and the next day's, as the day view asks for its receipts.
    static std::pair<Timestamp, Timestamp> dayWindow(QDate day);
    /// "5/3/2025 (IST)".
    static QString dayText(QDate day);

private:
    void _onPermission(bool allowed);
    void _clearLoaded();
    QDate _today() const;

    // The page: the bar, the permission text, and the one scrolling list of the day button
    // and cash count or the account, the notes, the errors and a card per receipt.
    void _build();
    void _refresh();
    void _rebuildCards();

    PaymentLedgerDeps _deps;
    const QString _ownerId;
    const bool _pharmacy;
    const std::optional<PaymentTarget> _target;

    std::shared_ptr<PaymentLedgerService> _service;
    std::optional<QString> _uid;
    PaymentPermission *_permission;
    Subscription _access;
    std::optional<PaymentAccountView> _account;
    std::vector<PaymentReceipt> _receipts;
    std::optional<DocumentSnapshot> _cursor;
    bool _more = false;
    QDate _day;
    std::optional<QString> _counter;
    std::optional<QString> _error;
    std::optional<QString> _accountError;
    bool _busy = false;
    /// Shared with the receipt prints, whose later steps stop once it moves on.
    Generation _generation;
    LedgerReceiptPrinting *_receiptPrinting = nullptr;

    QStackedLayout *_pages = nullptr;
    QLabel *_denied = nullptr;
    QWidget *_body = nullptr;
    QPushButton *_refreshButton = nullptr;
    QPushButton *_dayButton = nullptr;
    LedgerCashCountCard *_cashCount = nullptr;
    LedgerAccountSection *_accountSection = nullptr;
    QLabel *_accountErrorLine = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLine = nullptr;
    QWidget *_cards = nullptr;
    QVBoxLayout *_cardColumn = nullptr;
    std::vector<QPushButton *> _refundButtons;
    QLabel *_empty = nullptr;
    QPushButton *_moreButton = nullptr;
};

/// Opens the ledger of `target`'s account on the navigator that holds `from`; completes when
/// that page leaves. Checks no access itself: the screen follows the permission.
QCoro::Task<> openPaymentAccount(QWidget *from, PaymentLedgerDeps deps, PaymentTarget target);

} // namespace parvelo
