#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/printing/print_result.h"
#include "ui/diagnostics/diagnostic_counter_deps.h"
#include "ui/printing/prepared_print_destination.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;

namespace parvelo {

class DiagnosticCounterAccessGuard;
class DiagnosticCounterOrders;
class DiagnosticCounterPrintController;
class DiagnosticReferralRows;
class DiagnosticBillService;
class DiagnosticReferralService;

/// The clinic's test counter: the referrals of one business day as the doctor sends them, a
/// search by name or token number, the page of one referral, and automatic printing of new
/// slips on a printer chosen for this counter.
///
/// The counter shows nothing of the clinic while its access guard refuses. The day's list is
/// followed by DiagnosticCounterOrders and auto print is run by
/// DiagnosticCounterPrintController; this page shows both and hands them what the user pressed.
/// Auto print never outlives a doubt: a loss of access, an unconfirmed or failed list, another
/// day, a reload, the program leaving the foreground and closing the page all stop it.
class DiagnosticCounterScreen final : public QWidget
{
    Q_OBJECT

public:
    DiagnosticCounterScreen(DiagnosticCounterDeps deps, QString businessId,
                            QWidget *parent = nullptr);
    ~DiagnosticCounterScreen() override;

    const QString &businessId() const { return _businessId; }
    /// This page's holder id for the print lease: drawn once, never written as a document.
    const QString &sessionId() const { return _sessionId; }

    const DiagnosticCounterAccessGuard &guard() const { return *_guard; }
    const DiagnosticCounterOrders &orders() const { return *_orders; }
    DiagnosticCounterPrintController &autoPrint() const { return *_auto; }
    QDate day() const { return _day; }
    DiagnosticPaper paper() const { return _paper; }
    bool connecting() const { return _connecting; }
    const std::optional<PreparedPrintDestination> &destination() const { return _destination; }
    /// How many referral pages this counter has opened.
    int openedPages() const { return _openedPages; }

    /// Follows the guard: opens the day's list for the allowed account, or takes everything
    /// of the clinic away.
    void _accessChanged();
    /// Opens the chosen day's list anew.
    void _watchOrders();
    /// Opens the page of the listed referral `orderId`; nothing unless the counter is current.
    void _open(const QString &orderId);
    /// Switches auto print on after the access check and the printer choice.
    QCoro::Task<> _enableAuto();
    /// One automatic slip on the chosen printer and paper of this moment.
    QCoro::Task<PrintJobResult> _printReferral(DiagnosticReferral referral,
                                               std::function<bool()> isCurrent);
    /// Lets the user choose the day, from 1 January 2020 to today's business day.
    QCoro::Task<> _pickDate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildBar();
    QWidget *_buildBody();
    /// The page is open, access holds for the signed-in account and the program is in front.
    bool _current() const;
    /// The chosen day is still today's business day.
    bool _today() const;
    bool _sameAccount() const;
    void _applicationStateChanged(Qt::ApplicationState state);
    void _reload();
    void _openLedger();
    void _rebuild();
    void _showList();
    /// Down from the search: the focus to the list, on its chosen tile or else its first.
    bool _enterList();

    const DiagnosticCounterDeps _deps;
    const QString _businessId;
    const QString _sessionId;
    std::shared_ptr<DiagnosticReferralService> _service;
    std::shared_ptr<DiagnosticBillService> _bills;
    DiagnosticCounterAccessGuard *_guard = nullptr;
    DiagnosticCounterOrders *_orders = nullptr;
    DiagnosticCounterPrintController *_auto = nullptr;

    std::optional<PreparedPrintDestination> _destination;
    DiagnosticPaper _paper = DiagnosticPaper::mm58;
    QDate _day;
    bool _resumed = true;
    bool _connecting = false;
    std::optional<QString> _watchedUid;
    int _openedPages = 0;

    QPushButton *_wallet = nullptr;
    QPushButton *_refresh = nullptr;
    QStackedLayout *_access = nullptr;
    QLabel *_refusal = nullptr;
    QWidget *_counter = nullptr;
    QPushButton *_date = nullptr;
    QComboBox *_paperChoice = nullptr;
    QPushButton *_start = nullptr;
    QPushButton *_stop = nullptr;
    QLabel *_status = nullptr;
    QLabel *_printer = nullptr;
    QLineEdit *_search = nullptr;
    QStackedLayout *_listArea = nullptr;
    QLabel *_listError = nullptr;
    QWidget *_loading = nullptr;
    QListView *_list = nullptr;
    QLabel *_empty = nullptr;
    DiagnosticReferralRows *_rows = nullptr;
};

} // namespace parvelo
