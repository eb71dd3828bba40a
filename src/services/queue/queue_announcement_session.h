#pragma once

#include "models/queue/console/queue_announcement.h"
#include "platform/async/completion.h"
#include "platform/audio/announcement_audio.h"
#include "platform/value.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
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

    static constexpr std::chrono::seconds kProfileTimeLimit {10};
    static constexpr std::chrono::seconds kSynthesisTimeLimit {20};

private:
    using Self = std::shared_ptr<QueueAnnouncementSession>;
    struct Private;
    explicit QueueAnnouncementSession(std::unique_ptr<Private> d);

    /// Hands in an audio step: it starts once every earlier step has ended.
    template<typename T>
    detail::CompletionOf<T> _command(std::function<QCoro::Task<T>()> step);
    Completion<QueueAnnouncementProfile> _profile();

    // Static, holding the session: a screen may drop its pointer while a call is under way.
    static QCoro::Task<AnnouncementResult> _announce(Self self, quint64 generation, ValueMap token);
    static QCoro::Task<> _stopIfCurrent(Self self, quint64 generation);
    static QCoro::Task<AnnouncementResult> _play(Self self, quint64 generation, QByteArray bytes);
    static QCoro::Task<QueueAnnouncementProfile> _fetchProfile(Self self, quint64 fetch);
    static QCoro::Task<> _stopQuietly(Self self);
    static QCoro::Task<> _release(Self self);

    std::unique_ptr<Private> d;

public:
    ~QueueAnnouncementSession();
};

} // namespace parvelo
