#pragma once

#include "platform/async/completion.h"
#include "platform/printing/print_service.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace parvelo::test {

/// A scripted printing system. The dialog asks for the document `dialogDocumentCalls` times,
/// then answers `dialogAnswer`, or, with `holdDialog`, waits for finishDialog(); a direct print
/// asks once and answers `directAnswer`, or, with `directEndless`, never answers. The last
/// document callback is kept so that a test can call it as a late printing system would.
class FakePrintService final : public PrintService
{
public:
    ~FakePrintService() override;

    PrintServiceInfo infoAnswer {true, true};
    /// Thrown by info() instead of answering.
    std::exception_ptr infoError;
    std::vector<PrinterRecord> installed;
    std::optional<PrinterRecord> pickAnswer;

    int dialogDocumentCalls = 1;
    bool dialogAnswer = true;
    bool holdDialog = false;
    /// Thrown by the dialog after its document calls.
    std::exception_ptr dialogError;

    bool directAnswer = true;
    bool directEndless = false;

    // What the service was asked.
    int infoCount = 0;
    int dialogCount = 0;
    int directCount = 0;
    int pickCount = 0;
    QString lastJobName;
    std::optional<QPageLayout> lastFormat;
    bool lastUsePrinterSettings = false;
    std::optional<PrinterRecord> lastPrinter;
    QString lastPickTitle;
    /// The bytes every document call returned, in order.
    std::vector<QByteArray> received;

    /// Calls the last document callback as the printing system would: returns its bytes or
    /// rethrows what it threw.
    QByteArray callDocument();
    /// Ends a held dialog.
    void finishDialog(bool accepted);
    bool dialogWaiting() const { return _dialogDone.has_value() && !_dialogDone->isDone(); }

    QCoro::Task<PrintServiceInfo> info() override;
    QCoro::Task<std::vector<PrinterRecord>> printers() override;
    QCoro::Task<bool> dialogPrint(DocumentCallback document, QString jobName, QPageLayout format,
                                  bool usePrinterSettings) override;
    QCoro::Task<bool> directPrint(PrinterRecord printer, DocumentCallback document, QString jobName,
                                  QPageLayout format) override;
    QCoro::Task<std::optional<PrinterRecord>> pickPrinter(QObject *context, QString title) override;

private:
    std::optional<DocumentCallback> _document;
    std::optional<Completion<bool>> _dialogDone;
    std::vector<Completion<bool>> _endless;
};

/// Makes `service` the process's printing for one test and restores "no printing" after.
class ScopedPrintService
{
public:
    explicit ScopedPrintService(PrintService &service) { PrintService::configure(&service); }
    ~ScopedPrintService() { PrintService::configure(nullptr); }
    ScopedPrintService(const ScopedPrintService &) = delete;
    ScopedPrintService &operator=(const ScopedPrintService &) = delete;
};

} // namespace parvelo::test
