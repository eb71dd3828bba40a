#pragma once

#include "platform/printing/print_service.h"

namespace parvelo {

/// The computer's printing through Qt's print support (CUPS on Linux, the spooler on Windows).
///
/// PDF bytes are printed as page images through QtPdf, never handed to the printer as PDF: roll
/// drivers take any raster page, and the same path prints alike on every system.
class SystemPrintService final : public PrintService
{
public:
    QCoro::Task<PrintServiceInfo> info() override;
    QCoro::Task<std::vector<PrinterRecord>> printers() override;
    QCoro::Task<bool> dialogPrint(DocumentCallback document, QString jobName, QPageLayout format,
                                  bool usePrinterSettings) override;
    QCoro::Task<bool> directPrint(PrinterRecord printer, DocumentCallback document, QString jobName,
                                  QPageLayout format) override;
    QCoro::Task<std::optional<PrinterRecord>> pickPrinter(QObject *context, QString title) override;
};

} // namespace parvelo
