#include "app/modules/diagnostics_module.h"

#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerDiagnosticsPages(ScreenOpener &screens, const SessionContext &session)
{
    // PLACEHOLDER: the counter's page is built here once the test counter is.
    screens.add(DashboardScreen::DiagnosticCounter, ScreenOpener::unbuiltScreen());
    screens.add(DashboardScreen::DiagnosticSettings,
                [session](const DashboardScreenRequest &request) -> QWidget * {
                    return new DiagnosticSettingsScreen(session, request.businessId);
                });
}

} // namespace parvelo
