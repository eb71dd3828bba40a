/*
 * Registers the live queue console. Each opening gathers fresh deps from the captured session,
 * opener and announcement factory, and shows the queue day that the request carries.
 */
#include "app/modules/queue_module.h"

#include "models/queue/queue_day.h"
#include "models/shell/app_capabilities.h"
#include "platform/auth/auth_client.h"
#include "services/queue/queue_session_factory.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/shell/screen_opener.h"

#include <memory>

namespace parvelo {

void registerQueuePages(ScreenOpener &screens, const SessionContext &session,
                        QueueSessionFactory announcements)
{
    // The fallback is settled once, before the capture, so every console gets a usable factory and
    // the builder needs no check of its own.
    if (!announcements)
        announcements = voiceQueueSessions(session.timers);
    screens.add(
        DashboardScreen::LiveQueue,
        [session, announcements, opener = &screens](const PageRequest &request) -> QWidget * {
            const QueueDay *day = request.argument<QueueDay>();
            // A request without a queue day builds nothing, since the console has no day to fall
            // back on.
            if (!day)
                return nullptr;
            LiveQueueDeps deps {.session = session,
                                .screens = *opener,
                                .chatHost = AppCapabilities::whatsAppChatHost(),
                                .currentUid = [auth = &session.auth] { return auth->currentUid(); },
                                .announcements = announcements};
            return new LiveQueueScreen(std::move(deps), *day, request.scope.role);
        });
}

} // namespace parvelo
