#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/printing/print_result.h"
#include "services/printing/print_job.h"
#include "services/shell/session_context.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/printing/prepared_print_destination.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace parvelo {

/// What the test counter and the referral pages opened over it work with besides the session.
struct DiagnosticCounterDeps
{
    SessionContext session;
    /// The ledger screen behind the wallet icon and "भुगतान / बकाया".
    PaymentLedgerDeps payments;
    /// Prints a slip or a bill: DiagnosticPrinter::print in the program.
    std::function<QCoro::Task<PrintJobResult>(QWidget *context, DiagnosticPrintDocument document,
                                              PrintRequestCheck isCurrent, DiagnosticPaper paper,
                                              std::optional<PreparedPrintDestination> destination)>
        print;
    /// The counter's printer for auto print: ThermalPrinterManager::selectDestination in the
    /// program.
    std::function<QCoro::Task<std::optional<PreparedPrintDestination>>(QWidget *context,
                                                                       PrintRequestCheck isCurrent)>
        chooseDestination;
};

} // namespace parvelo
