#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/printing/print_result.h"
#include "services/printing/print_job.h"
#include "ui/printing/prepared_print_destination.h"

#include <QPageLayout>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace parvelo {

class TimerFactory;

/// The one print entry of the test counter, for referral slips and clinic test bills. Shows
/// nothing itself and never throws: every outcome is the returned result.
class DiagnosticPrinter final
{
public:
    DiagnosticPrinter() = delete;

    /// Prints `document` on `paper`. The request counts as current while `context` exists and
    /// `isCurrent` holds. A4 without a destination goes straight to the system print dialog
    /// on A4; a roll, or a printer chosen earlier, goes through the common prepared print,
    /// one at a time for the process.
    static QCoro::Task<PrintJobResult>
    print(QWidget *context, DiagnosticPrintDocument document, PrintRequestCheck isCurrent,
          DiagnosticPaper paper, std::reference_wrapper<TimerFactory> timers,
          std::optional<PreparedPrintDestination> destination = std::nullopt);

    /// The print system's page of `paper`: the page size and margins of its format.
    static QPageLayout pageLayout(DiagnosticPaper paper);
};

} // namespace parvelo
