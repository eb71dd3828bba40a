/*
 * Checks the WAV reader against one generated tone and altered copies of it. Each case edits its
 * own copy at known header offsets, then expects either a sample byte count or a FormatError.
 * Accepted copies must also be recognised by looksLikeWav.
 */
#include "platform/audio/wav_pcm.h"

#include "platform/errors.h"

#include "support/sound_capture.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace parvelo::wav_pcm_test {
namespace {

// There is no bounds check, so two bytes must exist at the offset. data() detaches a shared
// QByteArray, so editing a copy leaves the original tone alone.
void setLe16(QByteArray &bytes, qsizetype at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void setLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// toneWav's layout: "fmt " at 12 (its fields from 20), "data" at 36 (its samples from 44).
TEST(WavPcmTest, ReadsTheSamplesAndRefusesWhatCannotBePlayed)
{
    const QByteArray tone = test::toneWav(0.1, 8000);
    // 0.1 s at 8000 Hz is 800 mono frames of 2 bytes, so 1600 bytes follow the 44-byte header.
    ASSERT_EQ(tone.size(), 44 + 1600);

    const WavPcm pcm = readWavPcm(tone);
    EXPECT_EQ(pcm.sampleRate, 8000);
    EXPECT_EQ(pcm.channelCount, 1);
    EXPECT_EQ(pcm.encoding, WavPcm::Encoding::Int16);
    EXPECT_EQ(pcm.samples, tone.mid(44));

    // The inserted LIST chunk declares 3 bytes but carries a fourth as padding, so the reader has
    // to step to an even offset to find "data".
    const struct
    {
        const char *name;
        std::function<void(QByteArray &)> change;
        // Counted in bytes. Chopping one byte leaves 1599, and the half frame is dropped to give
        // 1598; a declared size of 0x7fffffff is cut to the 1600 bytes present.
        qsizetype samples; ///< -1: refused
    } cases[] = {
        {"as made", [](QByteArray &) {}, 1600},
        {"streaming placeholder size", [](QByteArray &b) { setLe32(b, 40, 0x7fffffff); }, 1600},
        {"cut mid-frame", [](QByteArray &b) { b.chop(1); }, 1598},
        {"extra chunk before data",
         [](QByteArray &b) { b.insert(36, QByteArray("LIST\x03\0\0\0abc\0", 12)); }, 1600},
        {"float samples", [](QByteArray &b) { setLe16(b, 20, 3), setLe16(b, 34, 32); }, 1600},
        {"not RIFF", [](QByteArray &b) { b[0] = 'X'; }, -1},
        {"header only", [](QByteArray &b) { b.truncate(12); }, -1},
        {"no samples", [](QByteArray &b) { b.truncate(44); }, -1},
        {"data before fmt", [](QByteArray &b) { b.replace(12, 4, "junk"); }, -1},
        {"compressed", [](QByteArray &b) { setLe16(b, 20, 0x55); }, -1},
        {"24-bit", [](QByteArray &b) { setLe16(b, 34, 24); }, -1},
        {"no channels", [](QByteArray &b) { setLe16(b, 22, 0); }, -1},
        {"format chunk past the end", [](QByteArray &b) { setLe32(b, 16, 5000); }, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = tone;
        c.change(bytes);
        if (c.samples < 0) {
            EXPECT_THROW(readWavPcm(bytes), FormatError);
        } else {
            EXPECT_TRUE(looksLikeWav(bytes));
            EXPECT_EQ(readWavPcm(bytes).samples.size(), c.samples);
        }
    }
    EXPECT_FALSE(looksLikeWav("ID3\x03"));
}

} // namespace
} // namespace parvelo::wav_pcm_test
