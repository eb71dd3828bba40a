#include "app/modules/staff_module.h"

#include "app/modules/diagnostics_module.h"
#include "ui/pharmacy/pharmacy_management_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/staff/clinic_team_management_screen.h"
#include "ui/staff/staff_management_screen.h"

#include <optional>

namespace parvelo {

void registerStaffPages(ScreenOpener &screens, const SessionContext &session)
{
    const ScreenOpener *opener = &screens;
    screens.add(DashboardScreen::ClinicTeam, [session, opener](const PageRequest &request) {
        ClinicTeamPages pages;
        // The hub's staff page has no category: a clinic is never a public office.
        pages.staff = [session] { return new StaffManagementScreen(session, std::nullopt); };
        // The test counter's permissions are the diagnostics feature's settings page, the one
        // the home's "टेस्ट / कीमतें" opens.
        pages.testCounter = [opener](const QString &businessId) {
            return opener->page(
                {.page = DashboardScreen::DiagnosticSettings, .scope = {.businessId = businessId}});
        };
        // The linked medical stores of the hub's clinic.
        pages.medical = [session](const QString &businessId) -> QWidget * {
            return new PharmacyManagementScreen(session, businessId);
        };
        // The linked labs are the diagnostics feature's page.
        pages.pathology = pathologyManagementPages(session);
        return new ClinicTeamManagementScreen(request.scope.businessId, std::move(pages));
    });
    screens.add(DashboardScreen::StaffManagement, [session](const PageRequest &request) {
        return new StaffManagementScreen(session, request.scope.category);
    });
}

} // namespace parvelo
