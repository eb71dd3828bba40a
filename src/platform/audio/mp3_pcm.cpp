#include "platform/audio/mp3_pcm.h"

#include "platform/errors.h"

#include <mpg123.h>

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace parvelo {

namespace {

// A call lasts seconds. A few bytes of MP3 can claim minutes of sound, so the decoded length
// is bounded before it is held in memory.
constexpr qint64 kMp3LongestSeconds = 300;
// The decoder is fed the body in pieces, so that it never holds a second copy of all of it.
constexpr qsizetype kMp3FeedBytes = qsizetype(64) * 1024;

[[noreturn]] void unplayableMp3()
{
    throw FormatError(QStringLiteral("The announcement's sound cannot be played."));
}

struct Mpg123Delete
{
    void operator()(mpg123_handle *handle) const { mpg123_delete(handle); }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Delete>;

Mpg123Handle openMp3Decoder()
{
    // Older libmpg123 builds need their tables set up once per process before any handle.
    static std::once_flag setUp;
    std::call_once(setUp, [] { mpg123_init(); });
    int error = MPG123_OK;
    Mpg123Handle handle(mpg123_new(nullptr, &error));
    if (!handle)
        unplayableMp3();
    // Quiet: the library would print its complaints about a damaged body on stderr. Tags
    // skipped: it would allocate whatever size a tag's header claims before reading it.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    // One encoding at the body's own rate and channels: nothing resamples.
    mpg123_format_none(handle.get());
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle.get()) != MPG123_OK)
        unplayableMp3();
    return handle;
}

} // namespace

WavPcm readMp3Pcm(const QByteArray &bytes)
{
    const Mpg123Handle decoder = openMp3Decoder();
    mpg123_handle *handle = decoder.get();

    WavPcm pcm;
    pcm.encoding = WavPcm::Encoding::Int16;
    qint64 longest = 0;
    qsizetype fed = 0;
    std::array<unsigned char, std::size_t(16) * 1024> decoded {};
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(handle, decoded.data(), decoded.size(), &done);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK
                || encoding != MPG123_ENC_SIGNED_16 || channels < 1 || channels > 2)
                unplayableMp3();
            // One stream plays one format; a body that changes it is not one announcement.
            if (pcm.sampleRate != 0 && (rate != pcm.sampleRate || channels != pcm.channelCount))
                unplayableMp3();
            pcm.sampleRate = int(rate);
            pcm.channelCount = channels;
            longest = kMp3LongestSeconds * rate * channels * 2;
        }
        if (done > 0) {
            if (pcm.sampleRate == 0 || pcm.samples.size() + qint64(done) > longest)
                unplayableMp3();
            pcm.samples.append(reinterpret_cast<const char *>(decoded.data()), qsizetype(done));
        }
        if (result == MPG123_OK || result == MPG123_NEW_FORMAT)
            continue;
        if (result == MPG123_DONE)
            break;
        if (result != MPG123_NEED_MORE)
            unplayableMp3();
        // A body cut short ends in a part of a frame: what was whole has been decoded.
        if (fed == bytes.size())
            break;
        const qsizetype piece = std::min(kMp3FeedBytes, bytes.size() - fed);
        if (mpg123_feed(handle, reinterpret_cast<const unsigned char *>(bytes.constData() + fed),
                        size_t(piece))
            != MPG123_OK)
            unplayableMp3();
        fed += piece;
    }
    const qsizetype frame = qsizetype(pcm.channelCount) * 2;
    if (frame == 0 || pcm.samples.size() < frame)
        unplayableMp3();
    pcm.samples.truncate(pcm.samples.size() - pcm.samples.size() % frame);
    return pcm;
}

} // namespace parvelo
