/*
 * Turns a WAV body in memory into bare samples plus their rate, channels and encoding, and wraps
 * mono 16-bit samples into a WAV. Reading walks the chunks in order and carries what the format
 * chunk said forward until a data chunk ends the walk. A body it cannot use leaves through
 * malformed() as a FormatError. No state outlives a call.
 */
#include "platform/audio/wav_pcm.h"

#include "platform/errors.h"

#include <QtEndian>

#include <optional>

namespace parvelo {

namespace {

constexpr quint16 kPcm = 1;
constexpr quint16 kFloat = 3;
constexpr quint16 kExtensible = 0xFFFE;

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

[[noreturn]] void malformed(const char *why)
{
    throw FormatError(QStringLiteral("The announcement's sound is not a usable WAV: ")
                      + QString::fromLatin1(why));
}

// Does no bounds check: the caller must know that two bytes exist at `at`. The offset may be
// unaligned.
quint16 u16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

} // namespace

bool looksLikeWav(QByteArrayView bytes)
{
    // The length test comes first because sliced(8) needs that many bytes. The RIFF size in bytes
    // 4 to 7 is not compared with the real length.
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8).startsWith("WAVE");
}

WavPcm readWavPcm(const QByteArray &bytes)
{
    if (!looksLikeWav(bytes))
        malformed("no RIFF/WAVE header");

    std::optional<WavPcm> format;
    qsizetype at = 12;
    // Fewer than 8 bytes left cannot hold a chunk header, so a short tail ends the walk.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = u32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            // 16 bytes cover every fixed field read below, the last being the bit depth at offset
            // 14.
            if (size < 16 || body + size > bytes.size())
                malformed("short format chunk");
            quint16 tag = u16(bytes, body);
            if (tag == kExtensible) {
                if (size < 40)
                    malformed("short extensible format chunk");
                tag = u16(bytes, body + 24); // the sub-format GUID starts with the plain tag
            }
            const int channels = u16(bytes, body + 2);
            const quint32 rate = u32(bytes, body + 4);
            const int bits = u16(bytes, body + 14);
            // These bounds also keep the frame size above zero and let the rate fit an int.
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000)
                malformed("unusable channels or sample rate");
            WavPcm pcm;
            pcm.sampleRate = int(rate);
            pcm.channelCount = channels;
            if (tag == kPcm && bits == 8)
                pcm.encoding = WavPcm::Encoding::UInt8;
            else if (tag == kPcm && bits == 16)
                pcm.encoding = WavPcm::Encoding::Int16;
            else if (tag == kPcm && bits == 32)
                pcm.encoding = WavPcm::Encoding::Int32;
            else if (tag == kFloat && bits == 32)
                pcm.encoding = WavPcm::Encoding::Float32;
            else
                malformed("unsupported sample encoding");
            format = pcm;
        } else if (id == "data") {
            if (!format)
                malformed("samples before the format chunk");
            const qsizetype frame = qsizetype(format->channelCount)
                * (format->encoding == WavPcm::Encoding::UInt8       ? 1
                       : format->encoding == WavPcm::Encoding::Int16 ? 2
                                                                     : 4);
            // The declared size may exceed what arrived, so the shorter one counts. A partial last
            // frame is dropped: 1003 bytes of 16-bit stereo, 4 bytes a frame, give 1000.
            qsizetype available = qMin(size, bytes.size() - body);
            available -= available % frame;
            if (available < frame)
                malformed("no samples");
            format->samples = bytes.mid(body, available);
            return *format;
        }
        // Chunks are padded to an even size.
        at = body + size + (size % 2);
    }
    malformed(format ? "no data chunk" : "no format chunk");
}

QByteArray pcmWav(const std::vector<qint16> &samples, int sampleRate)
{
    constexpr quint16 kChannels = 1;
    constexpr quint16 kBitsPerSample = 16;
    constexpr quint16 kBlockAlign = kChannels * kBitsPerSample / 8;
    const quint32 dataBytes = quint32(samples.size()) * kBlockAlign;

    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF");
    // Counts everything after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // header. Two samples give 36 + 4 = 40, in a body of 48 bytes.
    append32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    append32(out, 16);
    append16(out, 1); // PCM
    append16(out, kChannels);
    append32(out, quint32(sampleRate));
    append32(out, quint32(sampleRate) * kBlockAlign);
    append16(out, kBlockAlign);
    append16(out, kBitsPerSample);
    out.append("data");
    append32(out, dataBytes);
    // The cast keeps the bit pattern of negative samples: -2 becomes 0xFFFE, written as FE FF.
    for (const qint16 sample : samples)
        append16(out, quint16(sample));
    return out;
}

} // namespace parvelo
