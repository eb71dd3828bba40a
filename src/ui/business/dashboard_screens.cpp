#include "ui/business/dashboard_screens.h"

#include "models/business/business_category.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/queue/queue_announcement_session.h"
#include "ui/booking/emergency_screen.h"
#include "ui/booking/vip_token_screen.h"
#include "ui/booking/walk_in_screen.h"
#include "ui/business/business_home.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

namespace parvelo {

namespace {

QCoro::Task<QByteArray> noVoice(QString)
{
    throw StateError(QStringLiteral("Voice service unavailable"));
    co_return QByteArray();
}

/// The player of a program without speech: nothing ever reaches it, and if something did it
/// would fail rather than pretend to play.
class NoAnnouncementAudio final : public AnnouncementAudio
{
public:
    QCoro::Task<> prepare(QByteArray) override
    {
        throw StateError(QStringLiteral("Voice service unavailable"));
        co_return;
    }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> dispose() override { co_return; }
};

// Without a speech service wired in, calls still move the queue and the console says that
// the voice is unavailable, rather than staying silent about it.
QueueSessionFactory silentSessions(TimerFactory &timers)
{
    return [timers = &timers](QueueAnnouncementSession::ProfileLoader loadProfile,
                              QString businessId) {
        return QueueAnnouncementSession::create(
            std::move(loadProfile), std::move(businessId), &noVoice, std::nullopt,
            [] { return std::make_unique<NoAnnouncementAudio>(); }, *timers);
    };
}

QWidget *liveQueuePage(const DashboardScreenRequest &request, const BusinessHomeDeps &deps,
                       const StaffBookingDeps &booking)
{
    LiveQueueDeps queue {
        .firestore = deps.firestore,
        .clock = deps.clock,
        .secureAction = deps.secureAction,
        .urlOpener = deps.urlOpener,
        .chatHost = deps.capabilities.chatHost(),
        .currentUid = [auth = &deps.auth] { return auth->currentUid(); },
        .announcements = deps.announcements ? deps.announcements : silentSessions(deps.timers),
        .walkInPage = [booking](QString businessId, bool visitorWorkflow) -> QWidget * {
            // PLACEHOLDER: the walk-in dialog and the visitor form replace
            // these pages once they are built.
            if (visitorWorkflow)
                return new UnbuiltScreenPage(QStringLiteral("Visitor token form"));
            return new WalkInScreen(booking, std::move(businessId));
        }};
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
        return liveQueuePage(request, deps, booking);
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
