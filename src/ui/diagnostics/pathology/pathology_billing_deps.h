#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/pathology_bill.h"
#include "models/printing/print_result.h"
#include "services/printing/print_job.h"

#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

/// What the lab's bill page works with besides the reader and the billing service.
struct PathologyBillingDeps
{
    /// PathologyBillPrinter::print with the session's timers bound, in the program.
    std::function<QCoro::Task<PrintJobResult>(PathologyBill, QWidget *, PrintRequestCheck,
                                              DiagnosticPaper)>
        print;
    /// PathologyBillPrinter::exportPdf in the program.
    std::function<QCoro::Task<QString>(PathologyBill, PrintRequestCheck)> exportPdf;
    /// A new 20-character automatic id of the pathology_billing collection (autoId), drawn
    /// without writing anything.
    std::function<QString()> newRequestId;
};

} // namespace parvelo
