/*
 * Records 16-bit mono sound through PulseAudio's blocking simple API, one fixed-size piece per
 * read. open() makes the stream that read() fills from and close() frees; missing() opens and
 * drops a stream of its own through the same connect(), so the probe asks for exactly the format a
 * capture will use. A failed read closes the stream, so open() must run again before the next
 * read.
 */
#include "platform/speech/pulse_audio_input.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <utility>

namespace parvelo {

namespace {

// A tenth of a second: short enough for a quick stop, long enough to keep the decoder busy.
constexpr size_t kPieceSamples = AudioInput::kSampleRate / 10;

QString pulseText(int error)
{
    return QString::fromUtf8(pa_strerror(error));
}

} // namespace

PulseAudioInput::PulseAudioInput(QByteArray source)
    : _source(std::move(source))
{ }

PulseAudioInput::~PulseAudioInput()
{
    close();
}

pa_simple *PulseAudioInput::connect(QString *failure) const
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kSampleRate;
    spec.channels = 1;
    pa_buffer_attr buffering {};
    buffering.maxlength = uint32_t(-1);
    // This counts bytes: at 16 kHz a piece is 1600 samples, so 3200 bytes. A larger fragment would
    // make each read wait longer.
    buffering.fragsize = uint32_t(kPieceSamples * sizeof(qint16));
    int error = 0;
    pa_simple *stream = pa_simple_new(nullptr, "Parvelo", PA_STREAM_RECORD,
                                      _source.isEmpty() ? nullptr : _source.constData(),
                                      "Dictation", &spec, nullptr, &buffering, &error);
    if (!stream)
        *failure = QStringLiteral("no sound input device (%1)").arg(pulseText(error));
    return stream;
}

QString PulseAudioInput::missing()
{
    if (_stream)
        return {};
    // Opening a stream is the one question that covers every cause: no server, no source,
    // no permission.
    QString failure;
    pa_simple *stream = connect(&failure);
    if (stream)
        pa_simple_free(stream);
    return failure;
}

bool PulseAudioInput::open(QString *failure)
{
    // Frees a stream left from an earlier open, which the next line would otherwise overwrite and
    // leak.
    close();
    _stream = connect(failure);
    return _stream != nullptr;
}

bool PulseAudioInput::read(std::vector<qint16> &samples, QString *failure)
{
    if (!_stream) {
        *failure = QStringLiteral("the sound input is not open");
        return false;
    }
    samples.resize(kPieceSamples);
    int error = 0;
    if (pa_simple_read(_stream, samples.data(), samples.size() * sizeof(qint16), &error) < 0) {
        *failure = QStringLiteral("the sound input failed (%1)").arg(pulseText(error));
        close();
        return false;
    }
    return true;
}

void PulseAudioInput::close()
{
    // The pointer is cleared as the stream is freed, so the destructor's close() after a failed
    // read does nothing.
    if (_stream)
        pa_simple_free(std::exchange(_stream, nullptr));
}

} // namespace parvelo
