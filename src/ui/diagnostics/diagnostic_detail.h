#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "ui/diagnostics/diagnostic_counter_deps.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace parvelo {

class DiagnosticCounterAccessGuard;
class DiagnosticCounterOrders;
class DiagnosticReferralService;

/// What the counter hands the page of one referral. The guard, the service and the list
/// belong to the counter and outlive the page.
struct DiagnosticDetailArgs
{
    QString businessId;
    QString orderId;
    DiagnosticReferralService *service = nullptr;
    DiagnosticCounterAccessGuard *guard = nullptr;
    DiagnosticCounterOrders *orders = nullptr;
    /// The counter's paper when the page was opened; every print of the page uses it.
    DiagnosticPaper paper = DiagnosticPaper::mm58;
};

/// Opens the page of one referral as a modal page over `counter`, 94 % of the window's height;
/// completes when the page closes.
QCoro::Task<> openDiagnosticDetail(QWidget *counter, DiagnosticCounterDeps deps,
                                   DiagnosticDetailArgs args);

} // namespace parvelo
