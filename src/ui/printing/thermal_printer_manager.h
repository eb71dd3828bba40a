#pragma once

#include "models/printing/print_result.h"
#include "services/printing/print_job.h"
#include "ui/printing/prepared_print_destination.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace parvelo {

class TimerFactory;

/// Builds the PDF bytes of a slip when the print path asks for them.
using PrintPdfBuilder = std::function<QCoro::Task<QByteArray>()>;

/// The common print path of every slip that may go to a roll printer: the system print dialog
/// with the printer's own settings, or a printer chosen earlier without a dialog.
///
/// One print at a time for the whole process. Every entry point ends in a result and never
/// throws; "current" is the caller's check and the calling widget still existing.
class ThermalPrinterManager final
{
public:
    ThermalPrinterManager() = delete;

    struct Options
    {
        /// A printer chosen with selectDestination: printed on without a dialog.
        std::optional<PreparedPrintDestination> destination;
        /// Also show the outcome in a snack bar over `context`.
        bool showResult = true;
    };

    static QCoro::Task<PrintJobResult>
    printPreparedDocument(QWidget *context, QString jobName, QPageLayout pageFormat,
                          PrintRequestCheck isCurrent, PrintPdfBuilder buildPdf,
                          std::reference_wrapper<TimerFactory> timers, Options options);

    /// Lets the user choose the printer of this counter; none when there is none to choose,
    /// when the choice is dismissed or when the request stops being current.
    static QCoro::Task<std::optional<PreparedPrintDestination>>
    selectDestination(QWidget *context, PrintRequestCheck isCurrent);

    static inline const QString pickerTitle = QStringLiteral("इस काउंटर का प्रिंटर चुनें");

private:
    static QCoro::Task<PrintJobResult> _printWindows(QString jobName, QPageLayout pageFormat,
                                                     PrintRequestCheck current,
                                                     PrintPdfBuilder buildPdf,
                                                     std::reference_wrapper<TimerFactory> timers,
                                                     std::optional<PrinterRecord> printer);
    static void _showResult(QWidget *context, const PrintJobResult &result);

    static inline bool _busy = false;
};

} // namespace parvelo
