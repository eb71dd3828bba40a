/*
 * Registers the counter's three token forms, each built when it is asked for, with the business id
 * taken from that request rather than fixed at registration.
 */
#include "app/modules/booking_module.h"

#include "ui/booking/emergency_screen.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

void registerBookingPages(ScreenOpener &screens, const SessionContext &session)
{
    // The opener is captured by address so that the form works with the same registry this
    // function fills; the session is copied into the function.
    screens.add(DashboardScreen::WalkIn, [session, opener = &screens](const PageRequest &request) {
        return new WalkInScreen(session, *opener, request.scope.businessId);
    });
    screens.add(DashboardScreen::VipToken,
                [session, opener = &screens](const PageRequest &request) {
                    return new VipTokenScreen(session, *opener, request.scope.businessId);
                });
    screens.add(DashboardScreen::Emergency,
                [session, opener = &screens](const PageRequest &request) {
                    return new EmergencyScreen(session, *opener, request.scope.businessId);
                });
}

} // namespace parvelo
