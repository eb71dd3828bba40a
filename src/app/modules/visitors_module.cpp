#include "app/modules/visitors_module.h"

#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerVisitorsPages(ScreenOpener &screens)
{
    // PLACEHOLDER: each page is built here once the visitor office is.
    screens.add(DashboardScreen::VisitorCases, ScreenOpener::unbuiltScreen());
    screens.add(DashboardScreen::PoliticianReception, ScreenOpener::unbuiltScreen());
    screens.add(ConsolePage::VisitorSlip, ScreenOpener::unbuiltConsolePage());
    screens.add(ConsolePage::VisitorBooking, ScreenOpener::unbuiltConsolePage());
}

} // namespace parvelo
