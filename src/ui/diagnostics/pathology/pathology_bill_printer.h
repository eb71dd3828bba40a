#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/pathology_bill.h"
#include "models/printing/print_result.h"
#include "platform/files/documents_folder.h"
#include "services/printing/print_job.h"

#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class TimerFactory;

/// The lab's print and PDF entries for a saved bill.
class PathologyBillPrinter final
{
public:
    PathologyBillPrinter() = delete;

    /// Roll or A4 print of a saved bill; never throws for a print outcome (A4 rendering
    /// failures do reach the caller). The request counts as current while `context` exists
    /// and `isCurrent` holds. A roll goes through the common prepared print, which shows its
    /// own result; A4 is rendered and handed to the system print dialog on A4.
    static QCoro::Task<PrintJobResult> print(PathologyBill bill, QWidget *context,
                                             PrintRequestCheck isCurrent, DiagnosticPaper paper,
                                             std::reference_wrapper<TimerFactory> timers);

    /// "export" is a C++ keyword, hence the name. Saves the A4 PDF in the bills folder of the
    /// Documents folder and returns "PDF saved: " + the full path. Throws StateError "Your
    /// account changed. Reopen the saved bill." when `isCurrent` fails before or after the
    /// render (nothing written), "The account changed after PDF was saved." when it fails only
    /// after the save (the file stays), and the writer's own errors.
    static QCoro::Task<QString> exportPdf(PathologyBill bill, PrintRequestCheck isCurrent);
    /// The same with the writer's Documents folder given (tests inject a temporary one).
    static QCoro::Task<QString> exportPdf(PathologyBill bill, PrintRequestCheck isCurrent,
                                          DocumentsFolderLookup documentsFolder);
};

} // namespace parvelo
