/*
 * Turns a document into a PDF and passes it to a printer by one of two routes. A4 without a chosen
 * destination is rendered here and submitted to the system; everything else goes to
 * ThermalPrinterManager with a builder that renders on demand. Both routes share one check of
 * whether the request still counts, and both take their page from pageLayout().
 */
#include "ui/diagnostics/diagnostic_printer.h"

#include "platform/async/attempt.h"
#include "services/diagnostics/diagnostic_pdf_renderer.h"
#include "ui/printing/thermal_printer_manager.h"

#include <QMarginsF>
#include <QPageSize>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <utility>

namespace parvelo {

namespace {

// A roll print's PDF builder may run after the page that asked is gone.
const DiagnosticPdfRenderer &diagnosticRenderer()
{
    static const DiagnosticPdfRenderer renderer;
    return renderer;
}

// Does not catch failures itself; print() wraps it in attempt(). The name is read first because
// the document is moved into the renderer.
QCoro::Task<PrintJobResult> printA4Directly(DiagnosticPrintDocument document,
                                            PrintRequestCheck current)
{
    const QString jobName = document.documentName();
    auto rendering = diagnosticRenderer().render(std::move(document), DiagnosticPaper::a4);
    QByteArray bytes = co_await rendering;
    // The page may have closed during rendering, so the check is repeated before anything reaches
    // the printer.
    if (!current())
        co_return PrintJobResult::cancelled();
    auto submitting = submitSystemPrint(std::move(bytes), current, jobName,
                                        DiagnosticPrinter::pageLayout(DiagnosticPaper::a4));
    co_return co_await submitting;
}

} // namespace

QPageLayout DiagnosticPrinter::pageLayout(DiagnosticPaper paper)
{
    // Formats are in points, 72 to the inch: a width of 144 becomes 50.8 mm. The margins below
    // stay in points.
    constexpr double millimetresPerPoint = 25.4 / 72;
    const DiagnosticPageFormat format = DiagnosticPaperSize::format(paper);
    // In millimetres, so that 210 by 297 is the printer's A4 and not a custom size.
    const QPageSize size(QSizeF(format.width, format.height) * millimetresPerPoint,
                         QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(
        size, QPageLayout::Portrait,
        QMarginsF(format.marginLeft, format.marginTop, format.marginRight, format.marginBottom),
        QPageLayout::Point);
}

QCoro::Task<PrintJobResult>
DiagnosticPrinter::print(QWidget *context, DiagnosticPrintDocument document,
                         PrintRequestCheck isCurrent, DiagnosticPaper paper,
                         std::reference_wrapper<TimerFactory> timers,
                         std::optional<PreparedPrintDestination> destination)
{
    // The guarded pointer turns null when the widget is destroyed, so the check stays valid across
    // each wait. An empty isCurrent counts as agreement.
    const QPointer<QWidget> page = context;
    const PrintRequestCheck current
        = [page, isCurrent] { return page && (!isCurrent || isCurrent()); };
    if (!current())
        co_return PrintJobResult::cancelled();

    if (paper == DiagnosticPaper::a4 && !destination) {
        auto printing = attempt(printA4Directly(std::move(document), current));
        const Outcome<PrintJobResult> outcome = co_await printing;
        if (outcome)
            co_return outcome.value();
        // Whatever failed, a dialog may have taken the job: the one text asks the counter to
        // look at the printer before printing again.
        co_return current() ? PrintJobResult::failed() : PrintJobResult::cancelled();
    }

    const QString jobName = document.documentName();
    // The builder owns its document and passes it on without moving it, so it can be called more
    // than once.
    PrintPdfBuilder buildPdf = [document = std::move(document), paper] {
        return diagnosticRenderer().render(document, paper);
    };
    ThermalPrinterManager::Options options;
    options.destination = std::move(destination);
    options.showResult = false;
    auto printing = ThermalPrinterManager::printPreparedDocument(
        page.data(), jobName, pageLayout(paper), current, std::move(buildPdf), timers,
        std::move(options));
    co_return co_await printing;
}

} // namespace parvelo
