#pragma once

#include "models/payments/token_print_document.h"
#include "models/printing/print_result.h"
#include "services/printing/print_job.h"
#include "ui/printing/thermal_printer_manager.h"

#include <QString>

#include <QCoroTask>

namespace parvelo {

/// The A4 print of a token slip, a combined token and payment slip or a prescription, through
/// the system print dialog. It has its own busy flag: an A4 token print and a roll slip print
/// may run at the same time. Never throws and never shows a snack bar.
class TokenPrinter final
{
public:
    TokenPrinter() = delete;

    /// Prints `document` on A4 under the job name "Token_n". The busy result comes first,
    /// even for a request that is no longer current.
    static QCoro::Task<PrintJobResult> printDocument(TokenPrintDocument document,
                                                     PrintRequestCheck isCurrent);

private:
    friend struct TokenPrinterProbe;

    /// The whole path once the document is a PDF builder; `tokenNumber` names the job.
    static QCoro::Task<PrintJobResult> _printDocument(qint64 tokenNumber, PrintPdfBuilder buildPdf,
                                                      PrintRequestCheck isCurrent);

    static inline bool _busy = false;
};

} // namespace parvelo
