#include "platform/audio/qt_announcement_audio.h"

#include "platform/async/completion.h"
#include "platform/audio/wav_pcm.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo {

namespace {

// A short MP3 decodes in milliseconds; a decoder that hangs must not hold the calls behind it.
constexpr std::chrono::milliseconds kDecodeLimit = 5s;

// Qt Multimedia 6.4 disconnects its PulseAudio context at exit without holding the context's
// lock. If the sound thread is still handling a stream then (its timing updates, the answers
// to a stream's drain and removal, the sink turning idle behind it), the process aborts inside
// libpulse. Every stream is closed while the event loop runs, and the exit waits this long
// after the last one; the sound server answers within milliseconds, a loaded machine's
// sanitized build within about a hundred.
constexpr std::chrono::milliseconds kSoundSettle = 300ms;

/// The players of the process. The UI thread alone makes, plays and ends them.
struct LivePlayers
{
    std::vector<QtAnnouncementAudio *> players;
    bool closed = false;
    std::optional<std::chrono::steady_clock::time_point> lastStreamClosed;
};

LivePlayers &livePlayers()
{
    static LivePlayers live;
    return live;
}

QAudioDevice outputDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw StateError(QStringLiteral("This computer has no sound output."));
    return device;
}

QAudioFormat::SampleFormat sampleFormatOf(WavPcm::Encoding encoding)
{
    switch (encoding) {
    case WavPcm::Encoding::UInt8:
        return QAudioFormat::UInt8;
    case WavPcm::Encoding::Int16:
        return QAudioFormat::Int16;
    case WavPcm::Encoding::Int32:
        return QAudioFormat::Int32;
    case WavPcm::Encoding::Float32:
        return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

} // namespace

QtAnnouncementAudio::QtAnnouncementAudio(TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , _timers(timers)
{
    livePlayers().players.push_back(this);
}

QtAnnouncementAudio::~QtAnnouncementAudio()
{
    release();
    std::erase(livePlayers().players, this);
}

AnnouncementAudioFactory QtAnnouncementAudio::factory(TimerFactory &timers)
{
    return [&timers] { return std::make_unique<QtAnnouncementAudio>(timers); };
}

void QtAnnouncementAudio::release()
{
    if (_sink || _player)
        livePlayers().lastStreamClosed = std::chrono::steady_clock::now();
    // The sink and the player read the buffer: they go first. A sink destroyed while active
    // is fed once more after its stream has gone: it is stopped first.
    if (_sink)
        _sink->stop();
    _sink.reset();
    if (_player)
        _player->stop();
    _player.reset();
    _output.reset();
    _buffer.reset();
}

QCoro::Task<> QtAnnouncementAudio::closeAll(std::reference_wrapper<TimerFactory> timers)
{
    LivePlayers &live = livePlayers();
    live.closed = true;
    for (QtAnnouncementAudio *player : live.players)
        player->release();
    if (!live.lastStreamClosed)
        co_return;
    const auto since = std::chrono::steady_clock::now() - *live.lastStreamClosed;
    if (since >= kSoundSettle)
        co_return;
    auto settling = sleepFor(timers.get(),
                             std::chrono::ceil<std::chrono::milliseconds>(kSoundSettle - since));
    co_await settling;
}

QCoro::Task<> QtAnnouncementAudio::prepare(QByteArray audio)
{
    release();
    // After closeAll a stream opened now would still be open at exit.
    if (livePlayers().closed)
        throw StateError(QStringLiteral("The sound output has closed."));
    if (looksLikeWav(audio))
        return prepareWav(std::move(audio));
    return prepareMedia(std::move(audio));
}

QCoro::Task<> QtAnnouncementAudio::prepareWav(QByteArray audio)
{
    const WavPcm pcm = readWavPcm(audio);
    const QAudioDevice device = outputDevice();
    QAudioFormat format;
    format.setSampleRate(pcm.sampleRate);
    format.setChannelCount(pcm.channelCount);
    format.setSampleFormat(sampleFormatOf(pcm.encoding));
    if (!device.isFormatSupported(format))
        throw StateError(QStringLiteral("The sound output cannot play this announcement."));

    _buffer = std::make_unique<QBuffer>();
    _buffer->setData(pcm.samples);
    _buffer->open(QIODevice::ReadOnly);
    _sink = std::make_unique<QAudioSink>(device, format);
    co_return;
}

QCoro::Task<> QtAnnouncementAudio::prepareMedia(QByteArray audio)
{
    QPointer guard {this};
    const QAudioDevice device = outputDevice();
    _buffer = std::make_unique<QBuffer>();
    _buffer->setData(audio);
    _buffer->open(QIODevice::ReadOnly);
    _output = std::make_unique<QAudioOutput>(device);
    _player = std::make_unique<QMediaPlayer>();
    _player->setAudioOutput(_output.get());

    Completion<bool> loaded;
    QMediaPlayer *player = _player.get();
    connect(player, &QMediaPlayer::mediaStatusChanged, player,
            [loaded](QMediaPlayer::MediaStatus status) mutable {
                if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                    loaded.complete(true);
                else if (status == QMediaPlayer::InvalidMedia)
                    loaded.complete(false);
            });
    connect(player, &QMediaPlayer::errorOccurred, player,
            [loaded](QMediaPlayer::Error) mutable { loaded.complete(false); });
    // Qt 6.4's GStreamer player ignores a stream that comes without a name; the name is only
    // a hint, the decoder finds the format from the bytes.
    player->setSourceDevice(_buffer.get(), QUrl(QStringLiteral("announcement")));
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
        loaded.complete(true);

    auto waiting = loaded.waitFor(_timers, kDecodeLimit);
    const bool inTime = co_await waiting;
    if (!guard)
        throw StateError(QStringLiteral("The announcement player was closed."));
    bool playable = false;
    if (inTime) {
        const std::optional<bool> answer = co_await loaded;
        playable = answer.value_or(false);
    }
    if (!playable || _player.get() != player) {
        if (_player.get() == player)
            release();
        throw FormatError(QStringLiteral("The announcement's sound cannot be played."));
    }
}

QCoro::Task<> QtAnnouncementAudio::resume()
{
    if (_sink && _buffer) {
        _buffer->seek(0);
        _sink->start(_buffer.get());
        if (_sink->error() != QAudio::NoError)
            throw StateError(QStringLiteral("The sound output refused the announcement."));
    } else if (_player) {
        _player->play();
        if (_player->error() != QMediaPlayer::NoError)
            throw StateError(QStringLiteral("The sound output refused the announcement."));
    }
    co_return;
}

QCoro::Task<> QtAnnouncementAudio::stop()
{
    if (_sink)
        _sink->stop();
    if (_player)
        _player->stop();
    co_return;
}

QCoro::Task<> QtAnnouncementAudio::dispose()
{
    release();
    co_return;
}

bool QtAnnouncementAudio::isPlaying() const
{
    if (_sink)
        return _sink->state() == QAudio::ActiveState;
    if (_player)
        return _player->playbackState() == QMediaPlayer::PlayingState;
    return false;
}

} // namespace parvelo
