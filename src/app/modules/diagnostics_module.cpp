#include "app/modules/diagnostics_module.h"

#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerDiagnosticsPages(ScreenOpener &screens)
{
    // PLACEHOLDER: each page is built here once the test counter is.
    screens.add(DashboardScreen::DiagnosticCounter, ScreenOpener::unbuiltScreen());
    screens.add(DashboardScreen::DiagnosticSettings, ScreenOpener::unbuiltScreen());
}

} // namespace parvelo
