#include "ui/business/dashboard_screens.h"

#include "models/business/business_category.h"
#include "platform/auth/auth_client.h"
#include "services/queue/queue_announcement_session.h"
#include "services/queue/queue_voice_sessions.h"
#include "ui/booking/emergency_screen.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/business_home.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

namespace {

QWidget *liveQueuePage(const DashboardScreenRequest &request, const BusinessHomeDeps &deps)
{
    LiveQueueDeps queue {.firestore = deps.firestore,
                         .clock = deps.clock,
                         .timers = deps.timers,
                         .secureAction = deps.secureAction,
                         .urlOpener = deps.urlOpener,
                         .chatHost = AppCapabilities::whatsAppChatHost(),
                         .currentUid = [auth = &deps.auth] { return auth->currentUid(); },
                         .announcements = deps.announcements ? deps.announcements
                                                             : queueVoiceSessions(deps.timers),
                         .visitorBookingPage = [](QString) -> QWidget * {
                             // PLACEHOLDER: the visitor booking form replaces this page once the
                             // visitor office is built.
                             return new UnbuiltScreenPage(QStringLiteral("Visitor token form"));
                         },
                         .auth = &deps.auth,
                         .drafts = &deps.drafts};
    return new LiveQueueScreen(std::move(queue), request.queueId, request.businessId, request.role);
}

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
    case DashboardScreen::LiveQueue:
        return liveQueuePage(request, deps);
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
