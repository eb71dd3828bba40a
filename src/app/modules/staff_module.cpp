#include "app/modules/staff_module.h"

#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerStaffPages(ScreenOpener &screens)
{
    // PLACEHOLDER: each page is built here once the staff management is.
    screens.add(DashboardScreen::ClinicTeam, ScreenOpener::unbuiltScreen());
    screens.add(DashboardScreen::StaffManagement, ScreenOpener::unbuiltScreen());
}

} // namespace parvelo
