#pragma once

// Announcement sessions whose speech is recorded as text and whose player makes no sound, for
// the console's tests: what a call would have said, without a speech service or a sound card.

#include "platform/async/completion.h"
#include "platform/audio/announcement_audio.h"
#include "platform/clock.h"
#include "services/queue/queue_announcement_session.h"
#include "services/queue/queue_session_factory.h"
#include "support/run_task.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>

namespace parvelo::test {

/// What the sessions of one test said and played.
struct SpokenCalls
{
    /// Every text handed to the speech service, in order.
    QStringList texts;
    /// How often a player started playing.
    int plays = 0;
    /// While set, speech waits for it: a test can act while a call is being synthesised.
    std::optional<Completion<>> hold;
};

/// Plays nothing, counts its starts and never fails.
class SilentAnnouncementAudio final : public AnnouncementAudio
{
public:
    explicit SilentAnnouncementAudio(std::shared_ptr<SpokenCalls> calls)
        : _calls(std::move(calls))
    { }

    QCoro::Task<> prepare(QByteArray) override { co_return; }
    QCoro::Task<> resume() override
    {
        ++_calls->plays;
        co_return;
    }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> dispose() override { co_return; }

private:
    std::shared_ptr<SpokenCalls> _calls;
};

inline QCoro::Task<QByteArray> recordSpeech(std::shared_ptr<SpokenCalls> calls, QString text)
{
    calls->texts.append(std::move(text));
    if (calls->hold) {
        const Completion<> hold = *calls->hold;
        co_await hold;
    }
    co_return QByteArray("RIFF-recorded");
}

/// Sessions that record every text they synthesise and every playback in `calls`.
inline QueueSessionFactory recordingSessions(std::shared_ptr<SpokenCalls> calls,
                                             TimerFactory &timers)
{
    return [calls, timers = &timers](QueueAnnouncementSession::ProfileLoader loadProfile,
                                     QString businessId) {
        return QueueAnnouncementSession::create(
            std::move(loadProfile), std::move(businessId),
            [calls](QString text) { return recordSpeech(calls, std::move(text)); }, std::nullopt,
            [calls] { return std::make_unique<SilentAnnouncementAudio>(calls); }, *timers);
    };
}

inline QCoro::Task<QueueAnnouncementProfile> emptyAnnouncementProfile(QString)
{
    co_return QueueAnnouncementProfile {};
}

/// Whether the announcement session of this build speaks at all; the stand-in session that
/// comes before the real one ends every call unspoken.
inline bool announcementSessionSpeaks(TimerFactory &timers)
{
    auto calls = std::make_shared<SpokenCalls>();
    const auto session
        = recordingSessions(calls, timers)(&emptyAnnouncementProfile, QStringLiteral("probe"));
    ValueMap token;
    token.insert(QStringLiteral("tokenNumber"), 1);
    runTask(session->announce(token));
    session->dispose();
    settle();
    return !calls->texts.isEmpty();
}

} // namespace parvelo::test
