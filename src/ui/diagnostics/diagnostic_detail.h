#pragma once

#include "models/diagnostics/diagnostic_bill.h"
#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "ui/diagnostics/diagnostic_counter_deps.h"
#include "ui/diagnostics/diagnostic_detail_controller.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace parvelo {

class BusyBar;
class DiagnosticTestList;
class PageStates;

/// The page of one test referral over the counter: the patient, the tests with their clinic
/// prices, the slip, the clinic test bill with its payment, and the return to the queue.
///
/// The page keeps no referral of its own: its DiagnosticDetailController looks the referral up
/// in the counter's confirmed list at every use and runs every action; the page shows what the
/// controller holds, asks the user for it and keeps the keyboard focus on a live action.
class DiagnosticDetail final : public QDialog
{
    Q_OBJECT

public:
    DiagnosticDetail(DiagnosticCounterDeps deps, DiagnosticDetailArgs args,
                     QWidget *parent = nullptr);
    ~DiagnosticDetail() override;

    const DiagnosticDetailArgs &args() const { return _controller->args(); }
    const std::optional<DiagnosticBill> &bill() const { return _controller->bill(); }
    const std::optional<QString> &printStatus() const { return _controller->printStatus(); }
    const std::optional<QString> &billError() const { return _controller->billError(); }
    const std::optional<QString> &workingText() const { return _controller->workingText(); }
    bool working() const { return _controller->working(); }
    bool loaded() const { return _controller->loaded(); }

    void done(int result) override;

private:
    void _build();
    void _rebuild();
    /// Follows the controller; the focus is kept across an action.
    void _follow();
    /// Gives the focus to the page's next action when the focused one went away or waits.
    void _keepActionFocus();
    void _openPayments();

    DiagnosticCounterDeps _deps;
    std::unique_ptr<DiagnosticDetailController> _controller;
    bool _wasWorking = false;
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
