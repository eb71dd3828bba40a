#pragma once

#include <QByteArray>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace parvelo {

/// Plays one spoken call from bytes held in memory; the program never writes audio to a file.
class AnnouncementAudio
{
public:
    virtual ~AnnouncementAudio() = default;

    /// Makes `audio` the sound to play next; fails when the bytes are not a sound this player
    /// can play, or when the computer has no way to play sound.
    virtual QCoro::Task<> prepare(QByteArray audio) = 0;
    /// Starts playing what was prepared.
    virtual QCoro::Task<> resume() = 0;
    virtual QCoro::Task<> stop() = 0;
    /// Lets go of the player; nothing plays afterwards.
    virtual QCoro::Task<> dispose() = 0;
};

/// Makes the player when the first call is about to be played.
using AnnouncementAudioFactory = std::function<std::unique_ptr<AnnouncementAudio>()>;

} // namespace parvelo
