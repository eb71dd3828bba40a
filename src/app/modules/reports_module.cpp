#include "app/modules/reports_module.h"

#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerReportsPages(ScreenOpener &screens)
{
    // PLACEHOLDER: each page is built here once the period report is.
    screens.add(DashboardScreen::DailyReport, ScreenOpener::unbuiltScreen());
}

} // namespace parvelo
