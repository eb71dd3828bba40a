#pragma once

#include "services/queue/queue_announcement_session.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class TimerFactory;

/// Makes the announcement session of one console: the console hands over how the business
/// profile is read and the category whose sentence is spoken (none: the profile's own), the
/// factory adds the speech synthesis and the player.
using QueueSessionFactory = std::function<std::shared_ptr<QueueAnnouncementSession>(
    QueueAnnouncementSession::ProfileLoader loadProfile, QString businessId,
    std::optional<QString> category)>;

/// Sessions that speak through the configured speech service and play on the sound device.
/// `timers` must outlive every session made.
QueueSessionFactory voiceQueueSessions(TimerFactory &timers);

} // namespace parvelo
