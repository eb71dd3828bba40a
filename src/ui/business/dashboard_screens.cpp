/*
 * Opens a dashboard screen: the request's screen value picks a page in screenPage, and
 * openDashboardScreen pushes that page on the navigator found from the calling widget. The live
 * queue page needs more wiring than the rest, so its dependencies are put together first, with a
 * voice session factory made here unless the caller brings one. Screen names come from the
 * kDashboardScreens table.
 */
#include "ui/business/dashboard_screens.h"

#include "models/business/business_category.h"
#include "platform/audio/qt_announcement_audio.h"
#include "platform/auth/auth_client.h"
#include "platform/http/network_http_client.h"
#include "services/queue/queue_announcement_session.h"
#include "services/queue/queue_voice.h"
#include "ui/booking/emergency_screen.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/business_home.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

namespace {

// Each console speaks over its own connection, which lives as long as its session: the
// session outlives the page while a disposal finishes.
QueueSessionFactory voiceSessions(TimerFactory &timers)
{
    // The lambda keeps the address of the timer factory, not a copy, so the factory must outlive
    // this function object and the sessions it makes.
    return [timers = &timers](QueueAnnouncementSession::ProfileLoader loadProfile,
                              QString businessId) {
        auto client = std::make_shared<NetworkHttpClient>(timers);
        // The synthesizer owns a share of the client, so the client exists as long as any copy of
        // the synthesizer does.
        QueueAnnouncementSession::Synthesizer synthesize
            = [client](QString text) { return synthesizeQueueVoice(std::move(text), *client); };
        return QueueAnnouncementSession::create(std::move(loadProfile), std::move(businessId),
                                                std::move(synthesize), std::nullopt,
                                                QtAnnouncementAudio::factory(*timers), *timers);
    };
}

QWidget *liveQueuePage(const DashboardScreenRequest &request, const BusinessHomeDeps &deps)
{
    // A factory given in the deps wins over the voice sessions made here. The uid is asked for at
    // each call rather than stored, so a change of user shows up in the next answer.
    LiveQueueDeps queue {.session = deps.session,
                         .chatHost = AppCapabilities::whatsAppChatHost(),
                         .currentUid = [auth = &deps.session.auth] { return auth->currentUid(); },
                         .announcements = deps.announcements ? deps.announcements
                                                             : voiceSessions(deps.session.timers),
                         .visitorBookingPage = [](QString) -> QWidget * {
                             // PLACEHOLDER: the visitor booking form replaces this page once the
                             // visitor office is built.
                             return new UnbuiltScreenPage(QStringLiteral("Visitor token form"));
                         }};
    return new LiveQueueScreen(std::move(queue), request.queueId, request.businessId, request.role);
}

QWidget *screenPage(const DashboardScreenRequest &request, const BusinessHomeDeps &deps)
{
    switch (request.screen) {
    case DashboardScreen::WalkIn:
        return new WalkInScreen(deps.session, request.businessId);
    case DashboardScreen::VipToken:
        return new VipTokenScreen(deps.session, request.businessId);
    case DashboardScreen::Emergency:
        return new EmergencyScreen(deps.session, request.businessId);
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
    // The search stops at the first matching entry; a screen with no entry gives a null string.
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
    // The page is made without a parent, so it is built only once a navigator is there to take it;
    // built earlier, it would be left without an owner on the early return.
    QWidget *page = screenPage(request, deps);
    navigator->push(page);
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace parvelo
