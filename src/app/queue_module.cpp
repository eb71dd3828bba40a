/*
 * Registers how a live queue page is built for each request and which announcement sessions it
 * gets. The page builder keeps the session context and one announcement factory; that factory is
 * the caller's, or, when the caller's is empty, one that gives each session its own HTTP client
 * for speech synthesis. Pages made by one registration therefore share the factory.
 */
#include "app/queue_module.h"

#include "models/shell/app_capabilities.h"
#include "platform/audio/qt_announcement_audio.h"
#include "platform/auth/auth_client.h"
#include "platform/http/network_http_client.h"
#include "services/queue/queue_announcement_session.h"
#include "services/queue/queue_voice.h"
#include "ui/shell/screen_opener.h"

#include <memory>

namespace parvelo {

namespace {

// Each console speaks over its own connection, which lives as long as its session: the
// session outlives the page while a disposal finishes.
QueueSessionFactory voiceSessions(TimerFactory &timers)
{
    // Only the address of `timers` is kept, so the timer factory must outlive the returned
    // factory.
    return [timers = &timers](QueueAnnouncementSession::ProfileLoader loadProfile,
                              QString businessId) {
        // Shared ownership: each copy of the synthesizer below holds the client, which goes only
        // with the last copy.
        auto client = std::make_shared<NetworkHttpClient>(timers);
        QueueAnnouncementSession::Synthesizer synthesize
            = [client](QString text) { return synthesizeQueueVoice(std::move(text), *client); };
        return QueueAnnouncementSession::create(std::move(loadProfile), std::move(businessId),
                                                std::move(synthesize), std::nullopt,
                                                QtAnnouncementAudio::factory(*timers), *timers);
    };
}

} // namespace

void registerQueuePages(ScreenOpener &screens, const SessionContext &session,
                        QueueSessionFactory announcements)
{
    // Must come before the registration, which copies `announcements` into the page builder.
    if (!announcements)
        announcements = voiceSessions(session.timers);
    screens.add(DashboardScreen::LiveQueue,
                [session, announcements, opener = &screens](const DashboardScreenRequest &request) {
                    // `currentUid` is a function, so the page gets the uid as it stands at each
                    // call, not the one at registration.
                    LiveQueueDeps deps {.session = session,
                                        .screens = *opener,
                                        .chatHost = AppCapabilities::whatsAppChatHost(),
                                        .currentUid
                                        = [auth = &session.auth] { return auth->currentUid(); },
                                        .announcements = announcements};
                    return new LiveQueueScreen(std::move(deps), request.queueId, request.businessId,
                                               request.role);
                });
}

} // namespace parvelo
