#include "app/modules/booking_module.h"

#include "ui/booking/emergency_screen.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerBookingPages(ScreenOpener &screens, const SessionContext &session)
{
    screens.add(DashboardScreen::WalkIn, [session](const DashboardScreenRequest &request) {
        return new WalkInScreen(session, request.businessId);
    });
    screens.add(DashboardScreen::VipToken, [session](const DashboardScreenRequest &request) {
        return new VipTokenScreen(session, request.businessId);
    });
    screens.add(DashboardScreen::Emergency, [session](const DashboardScreenRequest &request) {
        return new EmergencyScreen(session, request.businessId);
    });
}

} // namespace parvelo
