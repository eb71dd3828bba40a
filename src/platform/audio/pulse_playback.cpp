#include "platform/audio/pulse_playback.h"

#include "platform/audio/mp3_pcm.h"
#include "platform/audio/wav_pcm.h"
#include "platform/errors.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <cstdint>

using namespace std::chrono_literals;

namespace parvelo {

namespace {

// What the server holds ahead of the speaker. A stop throws it away, so it only sets how long
// the end of a call takes to drain and how long the writer may be late without a gap.
constexpr std::chrono::microseconds kServerAhead = 200ms;
// How much each write hands over: a stop or a close waits for at most one write.
constexpr std::chrono::milliseconds kWritePiece = 25ms;

pa_sample_format_t pulseFormatOf(WavPcm::Encoding encoding)
{
    switch (encoding) {
    case WavPcm::Encoding::UInt8:
        return PA_SAMPLE_U8;
    case WavPcm::Encoding::Int16:
        return PA_SAMPLE_S16LE;
    case WavPcm::Encoding::Int32:
        return PA_SAMPLE_S32LE;
    case WavPcm::Encoding::Float32:
        return PA_SAMPLE_FLOAT32LE;
    }
    return PA_SAMPLE_INVALID;
}

pa_sample_spec pulseSpecOf(const WavPcm &pcm)
{
    pa_sample_spec spec;
    spec.format = pulseFormatOf(pcm.encoding);
    spec.rate = std::uint32_t(pcm.sampleRate);
    spec.channels = std::uint8_t(pcm.channelCount);
    return spec;
}

pa_simple *openPulseStream(const WavPcm &pcm)
{
    const pa_sample_spec spec = pulseSpecOf(pcm);
    // The default map names only up to six channels; the rest are taken as auxiliary ones.
    pa_channel_map channels;
    pa_channel_map_init_extend(&channels, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_buffer_attr buffer;
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(kServerAhead.count()), &spec));
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(-1);
    int error = 0;
    pa_simple *stream = pa_simple_new(nullptr, "Parvelo", PA_STREAM_PLAYBACK, nullptr,
                                      "Announcement", &spec, &channels, &buffer, &error);
    if (stream)
        return stream;
    if (error == PA_ERR_INVALID || error == PA_ERR_NOTSUPPORTED)
        throw StateError(QStringLiteral("The sound output cannot play this announcement."));
    throw StateError(QStringLiteral("This computer has no sound output."));
}

void warnSoundFailure(const char *what, int error)
{
    qWarning("The sound output failed while %s: %s", what, pa_strerror(error));
}

} // namespace

PulsePlayback::PulsePlayback(QByteArray audio, Events events)
    : _audio(std::move(audio))
    , _events(std::move(events))
    , _thread([this] { run(); })
{ }

PulsePlayback::~PulsePlayback()
{
    close();
    join();
}

bool PulsePlayback::play()
{
    const std::lock_guard lock(_mutex);
    if (_closing || _ended)
        return false;
    ++_asked;
    _playWanted = true;
    _wake.notify_one();
    return true;
}

void PulsePlayback::stop()
{
    const std::lock_guard lock(_mutex);
    ++_asked;
    _playWanted = false;
    _playing = false;
    _wake.notify_one();
}

void PulsePlayback::close()
{
    const std::lock_guard lock(_mutex);
    _closing = true;
    _playing = false;
    _wake.notify_one();
}

void PulsePlayback::join()
{
    if (_thread.joinable())
        _thread.join();
}

bool PulsePlayback::isClosing()
{
    const std::lock_guard lock(_mutex);
    return _closing;
}

bool PulsePlayback::stillWanted(quint64 turn)
{
    const std::lock_guard lock(_mutex);
    return !_closing && _asked == turn;
}

void PulsePlayback::run()
{
    WavPcm pcm;
    pa_simple *stream = nullptr;
    std::exception_ptr failure;
    try {
        pcm = looksLikeWav(_audio) ? readWavPcm(_audio) : readMp3Pcm(_audio);
        // A player let go while the body was decoding has no use for a stream.
        if (isClosing())
            throw StateError(QStringLiteral("The announcement player was closed."));
        stream = openPulseStream(pcm);
    } catch (...) {
        failure = std::current_exception();
    }
    _audio = QByteArray();
    _events.opened(failure);
    if (stream) {
        serve(stream, pcm);
        pa_simple_free(stream);
    }
    {
        const std::lock_guard lock(_mutex);
        _ended = true;
        _playing = false;
    }
    _events.finished();
}

void PulsePlayback::serve(pa_simple *stream, const WavPcm &pcm)
{
    std::unique_lock lock(_mutex);
    quint64 served = 0;
    for (;;) {
        _wake.wait(lock, [&] { return _closing || (_playWanted && _asked != served); });
        if (_closing) {
            _ended = true;
            return;
        }
        const quint64 turn = _asked;
        served = turn;
        _playing = true;
        lock.unlock();

        const Played played = writeFromStart(stream, pcm, turn);
        int error = 0;
        bool healthy = played != Played::Failed;
        // A cut sound must stop now, not after what the server holds ahead has played.
        if (played == Played::Cut && pa_simple_flush(stream, &error) < 0) {
            warnSoundFailure("stopping the announcement", error);
            healthy = false;
        }
        if (played == Played::Whole && pa_simple_drain(stream, &error) < 0) {
            warnSoundFailure("finishing the announcement", error);
            healthy = false;
        }

        lock.lock();
        if (_asked == turn)
            _playing = false;
        // A broken connection stays broken: later plays are refused rather than lost.
        if (!healthy) {
            _ended = true;
            return;
        }
    }
}

PulsePlayback::Played PulsePlayback::writeFromStart(pa_simple *stream, const WavPcm &pcm,
                                                    quint64 turn)
{
    const pa_sample_spec spec = pulseSpecOf(pcm);
    const size_t frame = pa_frame_size(&spec);
    const size_t piece = std::max(
        frame, pa_usec_to_bytes(pa_usec_t(std::chrono::microseconds(kWritePiece).count()), &spec));
    const size_t size = size_t(pcm.samples.size());
    for (size_t at = 0; at < size; at += piece) {
        if (!stillWanted(turn))
            return Played::Cut;
        int error = 0;
        if (pa_simple_write(stream, pcm.samples.constData() + at, std::min(piece, size - at),
                            &error)
            < 0) {
            warnSoundFailure("playing the announcement", error);
            return Played::Failed;
        }
    }
    return Played::Whole;
}

} // namespace parvelo
