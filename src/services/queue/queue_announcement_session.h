#pragma once

#include "models/queue/queue_announcement.h"
#include "platform/async/completion.h"
#include "platform/audio/announcement_audio.h"
#include "platform/value.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class TimerFactory;

/// How one call ended. Only compared; never stored or sent.
enum class AnnouncementResult { started, superseded, failed };

/// Speaks the calls of one business's queue, one at a time: a newer call, a cancel or the end
/// of the screen stops what plays and keeps an older call from starting.
///
/// Owned through a shared pointer: the screen compares the pointer to tell whether work it
/// started still belongs to the queue on screen.
class QueueAnnouncementSession : public std::enable_shared_from_this<QueueAnnouncementSession>
{
public:
    using ProfileLoader = std::function<QCoro::Task<QueueAnnouncementProfile>(QString businessId)>;
    using Synthesizer = std::function<QCoro::Task<QByteArray>(QString text)>;

    /// Throws an invalid-argument error named "ownerId" when `businessId` is blank.
    static std::shared_ptr<QueueAnnouncementSession>
    create(ProfileLoader loadProfile, QString businessId, Synthesizer synthesize,
           std::optional<QString> category, AnnouncementAudioFactory audio, TimerFactory &timers);

    /// Never throws.
    QCoro::Task<AnnouncementResult> announce(ValueMap token);
    /// Stops what plays; an announcement under way ends superseded.
    Completion<> cancel();
    /// Ends the session for good; a second call gives the same completion.
    Completion<> dispose();

    const QString &businessId() const;

private:
    struct Private;
    explicit QueueAnnouncementSession(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;

public:
    ~QueueAnnouncementSession();
};

} // namespace parvelo
