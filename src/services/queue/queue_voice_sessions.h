#pragma once

#include "services/queue/queue_announcement_session.h"

#include <QString>

#include <functional>
#include <memory>

namespace parvelo {

class TimerFactory;

/// The program's announcement sessions: each speaks through the configured speech service over
/// a connection of its own, which lives as long as the session (it outlives its console while a
/// disposal finishes), and plays on the computer's sound output. `timers` must outlive them.
std::function<std::shared_ptr<QueueAnnouncementSession>(
    QueueAnnouncementSession::ProfileLoader loadProfile, QString businessId)>
queueVoiceSessions(TimerFactory &timers);

} // namespace parvelo
