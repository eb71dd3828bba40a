#include "app/modules/diagnostics_module.h"

#include "app/modules/payments_module.h"
#include "ui/diagnostics/diagnostic_counter_screen.h"
#include "ui/diagnostics/diagnostic_printer.h"
#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/printing/thermal_printer_manager.h"
#include "ui/shell/screen_opener.h"

#include <utility>

namespace parvelo {

namespace {

DiagnosticCounterDeps counterDeps(const SessionContext &session)
{
    TimerFactory *timers = &session.timers;
    return DiagnosticCounterDeps {
        .session = session,
        .payments = paymentLedgerDeps(session),
        .print =
            [timers](QWidget *context, DiagnosticPrintDocument document,
                     PrintRequestCheck isCurrent, DiagnosticPaper paper,
                     std::optional<PreparedPrintDestination> destination) {
                return DiagnosticPrinter::print(context, std::move(document), std::move(isCurrent),
                                                paper, std::ref(*timers), std::move(destination));
            },
        .chooseDestination =
            [](QWidget *context, PrintRequestCheck isCurrent) {
                return ThermalPrinterManager::selectDestination(context, std::move(isCurrent));
            },
    };
}

} // namespace

void registerDiagnosticsPages(ScreenOpener &screens, const SessionContext &session)
{
    screens.add(DashboardScreen::DiagnosticCounter,
                [session](const DashboardScreenRequest &request) -> QWidget * {
                    return new DiagnosticCounterScreen(counterDeps(session), request.businessId);
                });
    screens.add(DashboardScreen::DiagnosticSettings,
                [session](const DashboardScreenRequest &request) -> QWidget * {
                    return new DiagnosticSettingsScreen(session, request.businessId);
                });
}

} // namespace parvelo
