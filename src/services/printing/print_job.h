#pragma once

#include "models/printing/print_result.h"
#include "platform/printing/print_service.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace parvelo {

class TimerFactory;

/// True while the screen and the session that asked for a print are unchanged.
using PrintRequestCheck = std::function<bool()>;

/// Sends a direct print: given the document callback, true when the printer took the job.
using DirectPrintSend = std::function<QCoro::Task<bool>(PrintService::DocumentCallback)>;

/// How long a direct print may take before it counts as failed.
inline constexpr std::chrono::seconds kDirectPrintLimit {40};

/// Prints PDF `bytes` through the system print dialog of PrintService::shared(). Never throws.
///
/// A request that stops being current while the dialog is open ends at the dialog's next ask
/// for the document: failed when the dialog already had the bytes (something may have printed),
/// cancelled when not; the dialog's own outcome wins when it comes first.
QCoro::Task<PrintJobResult> submitSystemPrint(QByteArray bytes, PrintRequestCheck isCurrent,
                                              QString name, QPageLayout format = a4PrintFormat(),
                                              bool usePrinterSettings = false);

/// Prints PDF `bytes` through `send` without a dialog, failed after kDirectPrintLimit on
/// `timers`. Never throws; the document callback refuses once the call has ended.
QCoro::Task<PrintJobResult> submitPreparedDirectPrint(QByteArray bytes, PrintRequestCheck isCurrent,
                                                      DirectPrintSend send,
                                                      std::reference_wrapper<TimerFactory> timers);

} // namespace parvelo
