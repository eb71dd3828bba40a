#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "models/printing/print_result.h"
#include "services/pharmacy/pharmacy_bill_print.h"
#include "services/printing/print_job.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class TimerFactory;

/// The medical store's print entry for a saved bill.
class PharmacyBillPrinter final
{
public:
    PharmacyBillPrinter() = delete;

    /// Prints the bill's roll PDF through the common prepared print: the system print dialog
    /// with the printer's own settings, the job named with the bill number, the outcome shown
    /// over `context` by the print path. The request counts as current while `context` exists
    /// and `isCurrent` holds. Never throws: every outcome is the returned result.
    static QCoro::Task<PrintJobResult> print(PharmacyBill bill, QWidget *context,
                                             PrintRequestCheck isCurrent, PharmacyBillPaper paper,
                                             std::reference_wrapper<TimerFactory> timers);
};

} // namespace parvelo
