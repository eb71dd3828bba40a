/*
 * Turns a saved pathology bill into a roll print, an A4 print or a saved PDF. All three use one
 * shared renderer, and its output goes to the thermal printer manager, the system print dialog or
 * the bill export writer. The work runs in coroutines, so the caller's check is asked again once
 * the A4 rendering is done, before the bytes move on. A print that is no longer current ends as
 * cancelled, while an export throws a StateError.
 */
#include "ui/diagnostics/pathology/pathology_bill_printer.h"

#include "platform/clock.h"
#include "platform/errors.h"
#include "services/diagnostics/pathology/pathology_bill_print.h"
#include "services/pharmacy/pharmacy_bill_export_native.h"
#include "ui/diagnostics/diagnostic_printer.h"
#include "ui/printing/thermal_printer_manager.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// A roll print's PDF builder may run after the page that asked is gone.
const PathologyBillRenderer &labBillRenderer()
{
    static const PathologyBillRenderer renderer;
    return renderer;
}

QString labBillJobName(const PathologyBill &bill)
{
    return u"Pathology_Bill_"_s + bill.billId();
}

// The check is called without a test for an empty one, so callers must pass a callable, unlike
// print(), which takes an empty check as current. Arguments come by value because the coroutine
// frame must own them across its waits.
QCoro::Task<QString> exportLabBill(std::unique_ptr<NativePharmacyBillExport> writer,
                                   PathologyBill bill, PrintRequestCheck isCurrent)
{
    const QString accountChanged = u"Your account changed. Reopen the saved bill."_s;
    if (!isCurrent())
        throw StateError(accountChanged);
    // Copied first, since the bill is moved into the renderer and the file name still needs its id
    // afterwards.
    const QString billId = bill.billId();
    auto rendering = labBillRenderer().render(std::move(bill), DiagnosticPaper::a4);
    QByteArray bytes = co_await rendering;
    // The render may take a while, and stopping here still leaves no file behind.
    if (!isCurrent())
        throw StateError(accountChanged);

    static const SystemClock clock;
    auto saving = writer->save(labBillFileName(billId, clock.now()), std::move(bytes), isCurrent);
    const QString path = co_await saving;
    // The file is whole and stays: only the message about it is withheld from another account.
    if (!isCurrent())
        throw StateError(u"The account changed after PDF was saved."_s);
    co_return u"PDF saved: "_s + path;
}

} // namespace

QCoro::Task<PrintJobResult> PathologyBillPrinter::print(PathologyBill bill, QWidget *context,
                                                        PrintRequestCheck isCurrent,
                                                        DiagnosticPaper paper,
                                                        std::reference_wrapper<TimerFactory> timers)
{
    // A QPointer turns null when the widget is destroyed, so the check then fails instead of
    // reading a dead page. A null context therefore cancels at once.
    const QPointer<QWidget> page = context;
    const PrintRequestCheck current
        = [page, isCurrent] { return page && (!isCurrent || isCurrent()); };
    if (!current())
        co_return PrintJobResult::cancelled();
    // Read before either branch moves the bill away.
    const QString jobName = labBillJobName(bill);

    if (DiagnosticPaperSize::thermal(paper)) {
        // The builder owns the bill and passes it on without moving it, so the bill stays whole if
        // the builder runs more than once.
        PrintPdfBuilder buildPdf
            = [bill = std::move(bill), paper] { return labBillRenderer().render(bill, paper); };
        // No printer is chosen ahead for the lab: the dialog asks, and the result is shown.
        auto printing = ThermalPrinterManager::printPreparedDocument(
            page.data(), jobName, DiagnosticPrinter::pageLayout(paper), current,
            std::move(buildPdf), timers, ThermalPrinterManager::Options {});
        co_return co_await printing;
    }

    auto rendering = labBillRenderer().render(std::move(bill), DiagnosticPaper::a4);
    QByteArray bytes = co_await rendering;
    if (!current())
        co_return PrintJobResult::cancelled();
    auto submitting = submitSystemPrint(std::move(bytes), current, jobName,
                                        DiagnosticPrinter::pageLayout(DiagnosticPaper::a4));
    co_return co_await submitting;
}

QCoro::Task<QString> PathologyBillPrinter::exportPdf(PathologyBill bill,
                                                     PrintRequestCheck isCurrent)
{
    auto exporting
        = exportLabBill(createPharmacyBillExportPlatform(), std::move(bill), std::move(isCurrent));
    co_return co_await exporting;
}

QCoro::Task<QString> PathologyBillPrinter::exportPdf(PathologyBill bill,
                                                     PrintRequestCheck isCurrent,
                                                     DocumentsFolderLookup documentsFolder)
{
    auto exporting
        = exportLabBill(std::make_unique<NativePharmacyBillExport>(std::move(documentsFolder)),
                        std::move(bill), std::move(isCurrent));
    co_return co_await exporting;
}

} // namespace parvelo
