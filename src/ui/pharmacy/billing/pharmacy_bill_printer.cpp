#include "ui/pharmacy/billing/pharmacy_bill_printer.h"

#include "ui/printing/thermal_printer_manager.h"

#include <QWidget>

#include <utility>

namespace parvelo {
namespace {

// A print's PDF builder may run after the page that asked is gone.
const PharmacyBillPdfRenderer &printedBillRenderer()
{
    static const PharmacyBillPdfRenderer renderer;
    return renderer;
}

} // namespace

QCoro::Task<PrintJobResult> PharmacyBillPrinter::print(PharmacyBill bill, QWidget *context,
                                                       PrintRequestCheck isCurrent,
                                                       PharmacyBillPaper paper,
                                                       std::reference_wrapper<TimerFactory> timers)
{
    const QString jobName = bill.billNumber();
    // The desktop prints the PDF only: the roll text and the head's strips are for printers
    // that this program does not drive.
    PrintPdfBuilder buildPdf
        = [bill = std::move(bill), paper] { return printedBillRenderer().render(bill, paper); };
    auto printing = ThermalPrinterManager::printPreparedDocument(
        context, jobName, PharmacyBillPaperSize::pageLayout(paper), std::move(isCurrent),
        std::move(buildPdf), timers, ThermalPrinterManager::Options {});
    co_return co_await printing;
}

} // namespace parvelo
