/*
 * Lists printers and prints documents, either after the system's dialog or straight to a named
 * printer. Slow work, meaning reading the printer list and rendering pages, runs on worker
 * threads, while the dialogs and the document callback run in the calling coroutine. Both print
 * paths settle the printer and its layout first, then ask the callback for the bytes, then share
 * printOnWorker(). A dismissed dialog gives false or nullopt; a missing printer or a failed job
 * throws PrintPlatformError.
 */
#include "ui/printing/system_print_service.h"

#include "ui/printing/pdf_page_printer.h"
#include "ui/printing/printer_picker_dialog.h"
#include "ui/widgets/dialogs/open_dialog.h"

#include <QApplication>
#include <QFuture>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The system's printer list may wait on the print spooler: read off the UI thread.
std::vector<PrinterRecord> readPrinters()
{
    std::vector<PrinterRecord> records;
    // Read once and compared by name, so the mark rests on the name alone.
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
        records.push_back(
            {info.printerName(), info.description(), info.printerName() == defaultName});
    }
    return records;
}

bool printerExists(const QString &name)
{
    // QPrinter::isValid() stays true for a queue that has gone; the system's list does not.
    return !QPrinterInfo::printerInfo(name).isNull();
}

// The worker shares ownership of the printer, so it outlives the rendering even if the caller lets
// go. Nothing else may use the printer until the task completes. The result is true or an
// exception, never false.
QCoro::Task<bool> printOnWorker(std::shared_ptr<QPrinter> printer, QByteArray bytes, PdfPaper paper)
{
    QFuture<std::optional<QString>> printing
        = QtConcurrent::run([printer, bytes = std::move(bytes), paper] {
              return printPdfPages(*printer, bytes, paper);
          });
    const std::optional<QString> problem = co_await printing;
    // The worker hands its problem back as text, and it becomes an exception only here, in the
    // awaiting coroutine.
    if (problem)
        throw PrintPlatformError(u"print_failed"_s, *problem);
    co_return true;
}

} // namespace

QCoro::Task<PrintServiceInfo> SystemPrintService::info()
{
    QFuture<std::vector<PrinterRecord>> reading = QtConcurrent::run(readPrinters);
    const std::vector<PrinterRecord> installed = co_await reading;
    // The second value tells whether at least one printer is installed.
    co_return PrintServiceInfo {true, !installed.empty()};
}

QCoro::Task<std::vector<PrinterRecord>> SystemPrintService::printers()
{
    QFuture<std::vector<PrinterRecord>> reading = QtConcurrent::run(readPrinters);
    co_return co_await reading;
}

// False means only that the user dismissed the dialog.
QCoro::Task<bool> SystemPrintService::dialogPrint(DocumentCallback document, QString jobName,
                                                  QPageLayout format, bool usePrinterSettings)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    // The caller's format is set before the dialog opens, so the dialog starts from it. With
    // usePrinterSettings the printer's own layout stays.
    if (!usePrinterSettings)
        printer->setPageLayout(format);

    auto *dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
    dialog->setObjectName(u"systemPrintDialog"_s);
    // The dialog may be deleted after this task ends; the printer it points at stays until then.
    QObject::connect(dialog, &QObject::destroyed, dialog, [printer] {});
    // Accepting yields true and dismissing yields no value, so the check below only asks whether
    // there is one.
    auto choosing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    const std::optional<bool> accepted = co_await choosing;
    if (!accepted)
        co_return false;

    // Output to a PDF file has no print queue behind it, so looking its name up in the system's
    // list would wrongly refuse it.
    const bool toFile
        = printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
    if (!toFile && !printerExists(printer->printerName()))
        throw PrintPlatformError(u"printer_missing"_s, u"The chosen printer is gone."_s);

    // May throw to abandon the job; nothing has reached the printer yet.
    const QByteArray bytes = document(printer->pageLayout());
    // With the printer's settings a page keeps the chosen paper and shrinks to its width;
    // otherwise each page brings its own paper size.
    auto printing = printOnWorker(
        printer, bytes, usePrinterSettings ? PdfPaper::keepPrinterPaper : PdfPaper::usePageSize);
    co_return co_await printing;
}

QCoro::Task<bool> SystemPrintService::directPrint(PrinterRecord chosen, DocumentCallback document,
                                                  QString jobName, QPageLayout format)
{
    // The record may have been kept since an earlier choice, so the printer is looked up afresh.
    // Only the name counts; the description and default mark are ignored.
    const QPrinterInfo info = QPrinterInfo::printerInfo(chosen.name);
    if (info.isNull())
        throw PrintPlatformError(u"printer_missing"_s, u"The chosen printer is gone."_s);
    auto printer = std::make_shared<QPrinter>(info, QPrinter::HighResolution);
    printer->setDocName(jobName);
    // The caller's format is the roll's own paper, whatever the driver would choose.
    printer->setPageLayout(format);

    // The callback gets the caller's format itself, not the layout read back from the printer as
    // in dialogPrint().
    const QByteArray bytes = document(format);
    auto printing = printOnWorker(printer, bytes, PdfPaper::keepPrinterPaper);
    co_return co_await printing;
}

QCoro::Task<std::optional<PrinterRecord>> SystemPrintService::pickPrinter(QObject *context,
                                                                          QString title)
{
    // Guarded because the widget may be destroyed while the printer list is being read. A context
    // that is not a widget gives null here.
    QPointer<QWidget> parent = qobject_cast<QWidget *>(context);
    auto reading = printers();
    std::vector<PrinterRecord> installed = co_await reading;
    // No widget, a widget gone meanwhile and no installed printers all give the same nullopt as a
    // dismissed picker, so the caller can't tell them apart.
    if (!parent || installed.empty())
        co_return std::nullopt;
    auto picking = showPrinterPicker(parent, std::move(title), std::move(installed));
    co_return co_await picking;
}

} // namespace parvelo
