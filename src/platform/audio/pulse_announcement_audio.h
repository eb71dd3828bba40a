#pragma once

#include "platform/audio/announcement_audio.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace parvelo {

class TimerFactory;

/// Plays a call from memory on the PulseAudio server. Each prepared call is decoded (WAV, or a
/// remote speech service's MP3) and played on a thread of its own stream, so the UI thread
/// never waits on the sound system, and every stream is freed by its thread before the
/// program's exit ends (closeAll).
class PulseAnnouncementAudio final : public AnnouncementAudio
{
public:
    PulseAnnouncementAudio();
    /// Lets go of the stream without waiting for its thread; closeAll() waits for it.
    ~PulseAnnouncementAudio() override;
    PulseAnnouncementAudio(const PulseAnnouncementAudio &) = delete;
    PulseAnnouncementAudio &operator=(const PulseAnnouncementAudio &) = delete;

    QCoro::Task<> prepare(QByteArray audio) override;
    QCoro::Task<> resume() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> dispose() override;

    /// The call's sound is being handed to the sound server and has not all played yet.
    bool isPlaying() const;

    static AnnouncementAudioFactory factory();

    /// Stops every stream of the process, refuses any later sound, and waits until each
    /// stream's thread has freed its stream and ended. The program awaits it before its
    /// application object goes; `timers` bound the wait and must outlive it.
    static QCoro::Task<> closeAll(std::reference_wrapper<TimerFactory> timers);

private:
    struct Stream;
    struct Current;

    void release();
    static QCoro::Task<> awaitOpened(std::shared_ptr<Current> current,
                                     std::shared_ptr<Stream> stream);

    std::shared_ptr<Current> _current;
};

} // namespace parvelo
