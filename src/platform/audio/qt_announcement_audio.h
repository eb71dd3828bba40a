#pragma once

#include "platform/audio/announcement_audio.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QAudioOutput;
class QAudioSink;
class QBuffer;
class QMediaPlayer;

namespace parvelo {

class TimerFactory;

/// Plays a call from memory through Qt Multimedia. WAV goes straight to the sound device,
/// which starts at once and fails at once where there is none; anything else (a remote
/// speech service's MP3) is decoded by the media player from a buffer, never from a file.
class QtAnnouncementAudio final : public QObject, public AnnouncementAudio
{
    Q_OBJECT

public:
    /// `timers` bound the media player's decoding of a prepared body; they must outlive this.
    explicit QtAnnouncementAudio(TimerFactory &timers, QObject *parent = nullptr);
    ~QtAnnouncementAudio() override;

    QCoro::Task<> prepare(QByteArray audio) override;
    QCoro::Task<> resume() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> dispose() override;

    /// Sound is going out now.
    bool isPlaying() const;

    /// Players on `timers`, which must outlive them.
    static AnnouncementAudioFactory factory(TimerFactory &timers);

    /// Stops and releases every player of the process, refuses any later sound, then keeps the
    /// event loop running until the sound system has answered the streams' teardown. The
    /// program awaits it before its application object goes; `timers` must outlive the wait.
    static QCoro::Task<> closeAll(std::reference_wrapper<TimerFactory> timers);

private:
    void release();
    QCoro::Task<> prepareWav(QByteArray audio);
    QCoro::Task<> prepareMedia(QByteArray audio);

    TimerFactory &_timers;
    std::unique_ptr<QBuffer> _buffer;
    std::unique_ptr<QAudioSink> _sink;
    std::unique_ptr<QAudioOutput> _output;
    std::unique_ptr<QMediaPlayer> _player;
};

} // namespace parvelo
