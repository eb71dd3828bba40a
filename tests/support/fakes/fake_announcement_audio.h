#pragma once

#include "platform/async/completion.h"
#include "platform/audio/announcement_audio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace parvelo::test {

/// What the fake players of one session did, shared because the session owns its player.
struct FakeAudioRecord
{
    /// "prepare <bytes>", "resume", "stop", "dispose", in order, over every player made.
    QStringList calls;
    int playersMade = 0;

    /// Each of these makes the next calls of that kind fail with a StateError.
    bool failPrepare = false;
    bool failResume = false;
    bool failStop = false;
    bool failDispose = false;
    /// While set and not done, prepare() waits on it: a slow decoder or device.
    std::optional<Completion<>> holdPrepare;

    /// The calls of one kind ("prepare …" counts as "prepare").
    qsizetype count(const QString &kind) const;
};

/// A player that plays nothing: it records each call and answers later on the event loop,
/// as a real device would.
class FakeAnnouncementAudio final : public AnnouncementAudio
{
public:
    explicit FakeAnnouncementAudio(std::shared_ptr<FakeAudioRecord> record);

    QCoro::Task<> prepare(QByteArray audio) override;
    QCoro::Task<> resume() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> dispose() override;

    /// A factory whose players all write to `record`.
    static AnnouncementAudioFactory factory(std::shared_ptr<FakeAudioRecord> record);

private:
    std::shared_ptr<FakeAudioRecord> _record;
};

} // namespace parvelo::test
