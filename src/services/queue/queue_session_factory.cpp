#include "services/queue/queue_session_factory.h"

#include "platform/audio/pulse_announcement_audio.h"
#include "platform/http/network_http_client.h"
#include "services/queue/queue_voice.h"

namespace parvelo {

// Each console speaks over its own connection, which lives as long as its session: the
// session outlives the page while a disposal finishes.
QueueSessionFactory voiceQueueSessions(TimerFactory &timers)
{
    return [timers = &timers](QueueAnnouncementSession::ProfileLoader loadProfile,
                              QString businessId, std::optional<QString> category) {
        auto client = std::make_shared<NetworkHttpClient>(timers);
        QueueAnnouncementSession::Synthesizer synthesize
            = [client](QString text) { return synthesizeQueueVoice(std::move(text), *client); };
        return QueueAnnouncementSession::create(std::move(loadProfile), std::move(businessId),
                                                std::move(synthesize), std::move(category),
                                                PulseAnnouncementAudio::factory(), *timers);
    };
}

} // namespace parvelo
