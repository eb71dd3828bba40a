#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/printing/print_result.h"
#include "services/printing/print_job.h"
#include "services/shell/session_context.h"
#include "ui/printing/prepared_print_destination.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace parvelo {

/// What the test counter and the referral pages opened over it work with besides the session.
struct DiagnosticCounterDeps
{
    SessionContext session;
    /// Opens the payment ledger of the business `businessId` (the doctor's uid): its day view
    /// and cash count without an order (the wallet icon), else the diagnostic payment account
    /// of the clinic test bill of `orderId` ("भुगतान / बकाया"). Completes when it closes.
    std::function<QCoro::Task<>(QWidget *from, QString businessId, std::optional<QString> orderId)>
        openLedger;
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
