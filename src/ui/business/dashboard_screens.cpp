#include "ui/business/dashboard_screens.h"

#include "ui/booking/emergency_screen.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/business_home.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

namespace {

QWidget *screenPage(const DashboardScreenRequest &request, const BusinessHomeDeps &deps)
{
    const StaffBookingDeps booking {.auth = deps.auth,
                                    .firestore = deps.firestore,
                                    .timers = deps.timers,
                                    .clock = deps.clock,
                                    .secureAction = deps.secureAction,
                                    .drafts = deps.drafts};
    switch (request.screen) {
    case DashboardScreen::WalkIn:
        return new WalkInScreen(booking, request.businessId);
    case DashboardScreen::VipToken:
        return new VipTokenScreen(booking, request.businessId);
    case DashboardScreen::Emergency:
        return new EmergencyScreen(booking, request.businessId);
    default:
        // PLACEHOLDER: every other screen of the table until it is built; each then takes its
        // own fields of the request here.
        return new UnbuiltScreenPage(dashboardScreenName(request.screen));
    }
}

} // namespace

QString dashboardScreenName(DashboardScreen screen)
{
    for (const DashboardScreenName &entry : kDashboardScreens) {
        if (entry.screen == screen)
            return entry.name.toString();
    }
    return {};
}

void openDashboardScreen(QWidget *from, const DashboardScreenRequest &request,
                         const BusinessHomeDeps &deps)
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator)
        return;
    QWidget *page = screenPage(request, deps);
    navigator->push(page);
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace parvelo
