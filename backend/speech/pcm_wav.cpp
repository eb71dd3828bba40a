/*
 * Builds the whole WAV file in memory: a 44-byte header whose sizes are worked out before any byte
 * is written, then the samples, with each number put in little-endian order whatever the host's
 * own.
 */
#include "backend/speech/pcm_wav.h"

#include <QtEndian>

namespace parvelo {

namespace {

void append32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void append16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray pcmWav(const std::vector<qint16> &samples, int sampleRate)
{
    constexpr quint16 kChannels = 1;
    constexpr quint16 kBitsPerSample = 16;
    constexpr quint16 kBlockAlign = kChannels * kBitsPerSample / 8;
    const quint32 dataBytes = quint32(samples.size()) * kBlockAlign;

    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 100 samples are 200 data bytes and give 236.
    append32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    append32(out, 16);
    append16(out, 1); // PCM
    append16(out, kChannels);
    append32(out, quint32(sampleRate));
    // Bytes per second: 22050 Hz gives 44100.
    append32(out, quint32(sampleRate) * kBlockAlign);
    append16(out, kBlockAlign);
    append16(out, kBitsPerSample);
    out.append("data");
    append32(out, dataBytes);
    for (const qint16 sample : samples)
        append16(out, quint16(sample));
    return out;
}

} // namespace parvelo
