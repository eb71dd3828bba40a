/*
 * Takes a slip from PDF builder to printer, or asks for a printer and hands it back for later
 * prints. printPreparedDocument holds the process-wide busy flag around _printWindows, which asks
 * the printing system what it can do, builds the bytes and then submits them to the system dialog
 * or straight to the chosen printer. The caller's check and the widget's existence are tested
 * again after the waits, as either may change meanwhile. Exceptions from that path are caught as
 * an Outcome and turned into a PrintJobResult.
 */
#include "ui/printing/thermal_printer_manager.h"

#include "platform/async/attempt.h"
#include "ui/widgets/snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

namespace parvelo {

namespace {

// Two platform codes have a result of their own; any other code becomes the plain failed result.
PrintJobResult platformResult(const PrintPlatformError &platform)
{
    if (platform.code() == QStringLiteral("permission_denied"))
        return PrintJobResult::permissionDenied();
    if (platform.code() == QStringLiteral("bluetooth_unavailable"))
        return PrintJobResult::bluetoothUnavailable();
    return PrintJobResult::failed();
}

// The order matters: a document or platform error keeps its own result even after the request has
// stopped being current. Only an error of another type is read as cancelled for a stale request
// and as failed for a current one.
PrintJobResult resultOfFailure(const std::exception_ptr &error, bool stillCurrent)
{
    if (auto slip
        = readFailure<PrintDocumentException>(error, PrintJobResult::fromDocumentException))
        return *slip;
    if (auto platform = readFailure<PrintPlatformError>(error, platformResult))
        return *platform;
    return stillCurrent ? PrintJobResult::failed() : PrintJobResult::cancelled();
}

} // namespace

QCoro::Task<PrintJobResult> ThermalPrinterManager::printPreparedDocument(
    QWidget *context, QString jobName, QPageLayout pageFormat, PrintRequestCheck isCurrent,
    PrintPdfBuilder buildPdf, std::reference_wrapper<TimerFactory> timers, Options options)
{
    const QPointer<QWidget> screen = context;
    // Both values are captured by copy, because this check is handed on to the submit functions
    // and must not refer to the caller's variables.
    const PrintRequestCheck current = [screen, isCurrent] { return screen && isCurrent(); };
    if (!current())
        co_return PrintJobResult::cancelled();
    if (_busy) {
        if (options.showResult)
            _showResult(screen, PrintJobResult::busy());
        co_return PrintJobResult::busy();
    }

    // There is no wait between the test of the flag and this line, so two calls on the same thread
    // cannot both pass.
    _busy = true;
    std::optional<PrinterRecord> printer;
    if (options.destination)
        printer = options.destination->printer;
    // attempt keeps an exception inside the Outcome, so the line that clears the busy flag is
    // reached after a failure too.
    auto printing = attempt(_printWindows(std::move(jobName), std::move(pageFormat), current,
                                          std::move(buildPdf), timers, std::move(printer)));
    const Outcome<PrintJobResult> outcome = co_await printing;
    const PrintJobResult result
        = outcome ? outcome.value() : resultOfFailure(outcome.error(), current());
    _busy = false;

    // The result is still returned to the caller when the screen has gone or moved on; only the
    // snack bar is left out.
    if (options.showResult && current())
        _showResult(screen, result);
    co_return result;
}

QCoro::Task<PrintJobResult> ThermalPrinterManager::_printWindows(
    QString jobName, QPageLayout pageFormat, PrintRequestCheck current, PrintPdfBuilder buildPdf,
    std::reference_wrapper<TimerFactory> timers, std::optional<PrinterRecord> printer)
{
    auto asking = PrintService::shared().info();
    const PrintServiceInfo info = co_await asking;
    if (!current())
        co_return PrintJobResult::cancelled();
    // Asked before the build, so no PDF is made when nothing can print it.
    if (!info.canPrint)
        co_return PrintJobResult::cannotPrint();

    auto building = buildPdf();
    QByteArray bytes = co_await building;
    if (!current())
        co_return PrintJobResult::cancelled();

    if (!printer) {
        auto submitting = submitSystemPrint(std::move(bytes), current, std::move(jobName),
                                            std::move(pageFormat), true);
        co_return co_await submitting;
    }
    // The lambda owns copies of the printer, the job name and the format, so it depends on nothing
    // in this frame when it is called.
    DirectPrintSend send
        = [printer = *printer, jobName, pageFormat](PrintService::DocumentCallback document) {
              return PrintService::shared().directPrint(printer, std::move(document), jobName,
                                                        pageFormat);
          };
    auto submitting = submitPreparedDirectPrint(std::move(bytes), current, std::move(send), timers);
    co_return co_await submitting;
}

void ThermalPrinterManager::_showResult(QWidget *context, const PrintJobResult &result)
{
    if (!context)
        return;
    // Unavailable, busy and cancelled results are not coloured as errors here; the failed status
    // alone is.
    showSnackBar(context, result.message,
                 result.status == PrintJobStatus::failed ? SnackBarKind::Error
                                                         : SnackBarKind::Info);
}

QCoro::Task<std::optional<PreparedPrintDestination>>
ThermalPrinterManager::selectDestination(QWidget *context, PrintRequestCheck isCurrent)
{
    const QPointer<QWidget> screen = context;
    const auto current = [&screen, &isCurrent] { return screen && isCurrent(); };
    if (!current())
        co_return std::nullopt;

    // A failing printing system means no printer to choose, never an exception for the screen.
    auto asking = attempt(PrintService::shared().info());
    const Outcome<PrintServiceInfo> info = co_await asking;
    if (!current() || !info || !info.value().canPrint || !info.value().canListPrinters)
        co_return std::nullopt;

    auto picking = attempt(PrintService::shared().pickPrinter(screen, pickerTitle));
    const Outcome<std::optional<PrinterRecord>> chosen = co_await picking;
    // A failed picker, a dismissed one and a request gone stale while it was open all end as no
    // destination.
    if (!chosen || !chosen.value() || !current())
        co_return std::nullopt;
    co_return PreparedPrintDestination {*chosen.value()};
}

} // namespace parvelo
