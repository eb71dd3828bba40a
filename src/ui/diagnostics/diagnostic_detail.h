#pragma once

#include "models/diagnostics/diagnostic_bill.h"
#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "ui/diagnostics/diagnostic_counter_deps.h"
#include "ui/widgets/screen_guard.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace parvelo {

class BusyBar;
class DiagnosticCounterAccessGuard;
class DiagnosticCounterOrders;
class DiagnosticBillService;
class DiagnosticTestList;
class DiagnosticReferralService;
class PageStates;
enum class SnackBarKind;

/// What the counter hands the page of one referral. The guard, the service and the list
/// belong to the counter and outlive the page.
struct DiagnosticDetailArgs
{
    QString businessId;
    QString orderId;
    DiagnosticReferralService *service = nullptr;
    DiagnosticBillService *bills = nullptr;
    DiagnosticCounterAccessGuard *guard = nullptr;
    DiagnosticCounterOrders *orders = nullptr;
    /// The counter's paper when the page was opened; every print of the page uses it.
    DiagnosticPaper paper = DiagnosticPaper::mm58;
};

/// The page of one test referral over the counter: the patient, the tests with their clinic
/// prices, the slip, the clinic test bill with its payment, and the return to the queue.
///
/// The page keeps no referral of its own: it looks the referral up in the counter's confirmed
/// list at every use, and only while the counter's guard allows the account that was signed in
/// when the page opened. When the referral leaves the list, or the guard refuses or changes
/// account, the page forgets the bill and the print status, and every action under way ends
/// without effect. One action runs at a time.
class DiagnosticDetail final : public QDialog
{
    Q_OBJECT

public:
    DiagnosticDetail(DiagnosticCounterDeps deps, DiagnosticDetailArgs args,
                     QWidget *parent = nullptr);
    ~DiagnosticDetail() override;

    const DiagnosticDetailArgs &args() const { return _args; }
    const std::optional<DiagnosticBill> &bill() const { return _bill; }
    const std::optional<QString> &printStatus() const { return _printStatus; }
    const std::optional<QString> &billError() const { return _billError; }
    const std::optional<QString> &workingText() const { return _workingText; }
    bool working() const { return _working; }
    bool loaded() const { return _loaded; }

    /// The referral as the counter lists it now, while the guard allows the page's account;
    /// else none.
    std::optional<DiagnosticReferral> _order() const;
    /// Open, and the referral is found.
    bool _current() const;

    /// Looks up the referral's bill and print job again.
    QCoro::Task<> _load();
    /// Prints `document`; a slip (no bill in it) asks first when it may be printing already.
    QCoro::Task<> _print(DiagnosticPrintDocument document);
    /// Saves the clinic test bill once.
    QCoro::Task<> _issueBill();
    /// Sends the patient back to the doctor's queue under the same token, after asking.
    QCoro::Task<> _return();
    /// Follows the guard and the list.
    void _refresh();

    void done(int result) override;

private:
    void _build();
    void _rebuild();
    /// Gives the focus to the page's next action when the focused one went away or waits.
    void _keepActionFocus();
    void _show(const QString &text, SnackBarKind kind);
    void _startWork(const QString &text);
    void _finishWork();
    void _printBill();
    void _openPayments();

    DiagnosticCounterDeps _deps;
    const DiagnosticDetailArgs _args;
    QPointer<DiagnosticCounterAccessGuard> _guard;
    QPointer<DiagnosticCounterOrders> _orders;

    std::optional<DiagnosticBill> _bill;
    std::optional<QString> _printStatus;
    std::optional<QString> _billError;
    std::optional<QString> _workingText;
    bool _working = false;
    bool _loaded = false;
    std::optional<QString> _uid;
    bool _closed = false;
    /// Raised whenever the referral stops being current: what was under way then ends
    /// without effect, even when the referral is back by the time it resumes.
    Generation _confirmations;
    QPointer<QWidget> _focusBeforeWork;

    PageStates *_states = nullptr;
    QWidget *_body = nullptr;
    QWidget *_scroll = nullptr;
    QLabel *_title = nullptr;
    QLabel *_name = nullptr;
    QLabel *_phoneDate = nullptr;
    QLabel *_clinic = nullptr;
    QLabel *_status = nullptr;
    QLabel *_printLine = nullptr;
    DiagnosticTestList *_tests = nullptr;
    QLabel *_instructions = nullptr;
    QPushButton *_slipButton = nullptr;
    BusyBar *_loading = nullptr;
    QLabel *_billErrorLine = nullptr;
    QPushButton *_retry = nullptr;
    QWidget *_billBlock = nullptr;
    QLabel *_total = nullptr;
    QPushButton *_save = nullptr;
    QWidget *_savedBlock = nullptr;
    QPushButton *_payment = nullptr;
    QPushButton *_billPrint = nullptr;
    QLabel *_outsideOnly = nullptr;
    QPushButton *_returnButton = nullptr;
    BusyBar *_workingBar = nullptr;
    QLabel *_workingLine = nullptr;
};

/// Opens the page of one referral as a modal page over `counter`, 94 % of the window's height;
/// completes when the page closes.
QCoro::Task<> openDiagnosticDetail(QWidget *counter, DiagnosticCounterDeps deps,
                                   DiagnosticDetailArgs args);

} // namespace parvelo
