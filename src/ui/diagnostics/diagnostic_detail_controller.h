#pragma once

#include "models/diagnostics/diagnostic_bill.h"
#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/printing/print_result.h"
#include "services/printing/print_job.h"
#include "ui/widgets/screen_guard.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace parvelo {

class Clock;
class DiagnosticBillService;
class DiagnosticCounterAccessGuard;
class DiagnosticCounterOrders;
class DiagnosticReferralService;
class Firestore;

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

/// What the page of one referral knows and does, without its widgets: the referral looked up
/// in the counter's confirmed list, the bill and the print status as the server holds them,
/// and the lookup, the print, the bill's save and the return to the queue.
///
/// The referral counts only while the counter's guard allows the account that was signed in
/// when the controller was made. When the referral leaves the list, or the guard refuses or
/// changes account, the bill and the print status are forgotten and every action under way
/// ends without effect; so it does once the page closes. One action runs at a time.
class DiagnosticDetailController final : public QObject
{
    Q_OBJECT

public:
    enum class Tone { success, info, error };
    Q_ENUM(Tone)

    /// What only the page can do: print on its own place, and ask the user.
    struct Page
    {
        /// Prints `document` on `paper`.
        std::function<QCoro::Task<PrintJobResult>(
            DiagnosticPrintDocument document, PrintRequestCheck isCurrent, DiagnosticPaper paper)>
            print;
        /// Asks whether a slip that may be printing already is printed again.
        std::function<QCoro::Task<bool>()> confirmReprint;
        /// Asks whether the patient of token `tokenNumber` goes back to the doctor's queue.
        std::function<QCoro::Task<bool>(qint64 tokenNumber)> confirmReturn;
    };

    /// `firestore` and `clock` must outlive the controller.
    DiagnosticDetailController(DiagnosticDetailArgs args, Firestore &firestore, const Clock &clock,
                               Page page, QObject *parent = nullptr);
    ~DiagnosticDetailController() override;

    const DiagnosticDetailArgs &args() const { return _args; }
    const std::optional<DiagnosticBill> &bill() const { return _bill; }
    const std::optional<QString> &printStatus() const { return _printStatus; }
    const std::optional<QString> &billError() const { return _billError; }
    const std::optional<QString> &workingText() const { return _workingText; }
    bool working() const { return _working; }
    bool loaded() const { return _loaded; }

    /// The referral as the counter lists it now, while the guard allows the page's account;
    /// else none.
    std::optional<DiagnosticReferral> order() const;
    /// Open, and the referral is found.
    bool current() const;
    /// The saved bill's payments may be opened now.
    bool mayOpenPayments() const { return !_working && _bill && current(); }

    /// Looks up the referral's bill and print job again.
    QCoro::Task<> load();
    /// Prints `document`; a slip (no bill in it) asks first when it may be printing already.
    QCoro::Task<> print(DiagnosticPrintDocument document);
    /// Prints the referral's slip.
    QCoro::Task<> printSlip();
    /// Prints the saved bill.
    QCoro::Task<> printBill();
    /// Saves the clinic test bill once.
    QCoro::Task<> issueBill();
    /// Sends the patient back to the doctor's queue under the same token, after asking.
    QCoro::Task<> returnToQueue();
    /// The page closed: the listeners go, and whatever is still under way finds the referral
    /// no longer current when it resumes.
    void close();

Q_SIGNALS:
    /// After every change of what the page shows.
    void changed();
    /// A line for the user, told only while the referral is current.
    void said(const QString &text, DiagnosticDetailController::Tone tone);

private:
    /// Follows the guard and the list.
    void _follow();
    void _say(const QString &text, Tone tone);
    void _startWork(const QString &text);
    void _finishWork();

    const DiagnosticDetailArgs _args;
    Firestore &_firestore;
    const Clock &_clock;
    Page _page;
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
};

} // namespace parvelo
