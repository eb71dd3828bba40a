#include "platform/audio/mp3_pcm.h"

#include "platform/errors.h"

#include <QFile>
#include <QProcessEnvironment>

#include "support/child_test_run.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;

namespace parvelo::mp3_pcm_test {
namespace {

// 1 s of a tone: MPEG-2 layer III, 22.05 kHz mono, 32 kbit/s, no tags.
QByteArray oneSecondTone()
{
    QFile file(QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/audio/one_second_tone.mp3"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double secondsOf(const WavPcm &pcm)
{
    return double(pcm.samples.size()) / (pcm.sampleRate * pcm.channelCount * 2);
}

TEST(Mp3PcmTest, DecodesAWholeBodyAndWhatIsWholeOfACutOne)
{
    const QByteArray tone = oneSecondTone();
    ASSERT_FALSE(tone.isEmpty());

    const WavPcm whole = readMp3Pcm(tone);
    EXPECT_EQ(whole.sampleRate, 22050);
    EXPECT_EQ(whole.channelCount, 1);
    EXPECT_EQ(whole.encoding, WavPcm::Encoding::Int16);
    EXPECT_NEAR(secondsOf(whole), 1.0, 0.1);

    // A reply cut off on the way still holds whole frames up to the cut.
    const WavPcm half = readMp3Pcm(tone.first(tone.size() / 2));
    EXPECT_NEAR(secondsOf(half), 0.5, 0.1);
    EXPECT_EQ(half.samples.size() % 2, 0);
}

TEST(Mp3PcmTest, BodiesThatHoldNoSoundAreFormatErrors)
{
    std::mt19937 random(7);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(random());
    const QByteArray tone = oneSecondTone();
    ASSERT_FALSE(tone.isEmpty());

    const struct
    {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"empty", QByteArray()},
        {"a tag that claims more than follows", QByteArray("ID3\x03 this is no mp3 at all")},
        {"less than one frame", tone.first(100)},
        {"noise", noise},
        {"a WAV", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(readMp3Pcm(c.body), FormatError);
    }
}

// A few kilobytes per second of 8 kbit/s frames can claim hours: the decoder stops at its bound
// instead of filling memory.
TEST(Mp3PcmTest, ABodyLongerThanACallCouldBeIsRefused)
{
    const QByteArray tone = oneSecondTone();
    ASSERT_FALSE(tone.isEmpty());
    // Copies back to back decode as one body, each a little over its second.
    const double each = secondsOf(readMp3Pcm(tone));
    EXPECT_NO_THROW(readMp3Pcm(tone.repeated(qsizetype(280 / each))));
    EXPECT_THROW(readMp3Pcm(tone.repeated(qsizetype(320 / each))), FormatError);
}

// In a child process whose sanitizer aborts on any single allocation over 64 MiB: a size is
// only seen there, never in a result.
TEST(Mp3PcmTest, ATagThatClaimsMoreThanTheBodyHoldsIsNeverAllocated)
{
    // An ID3v2.4 header that claims 256 MiB of tag, and a little junk after it.
    QByteArray body("ID3\x04\0\0\x7f\x7f\x7f\x7f", 10);
    body.append(QByteArray(60000, '\x01'));
    if (qEnvironmentVariable("PARVELO_TEST_MP3_ALLOCATION_CHILD") == u"1"_s) {
        EXPECT_THROW(readMp3Pcm(body), FormatError);
        return;
    }
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "only a sanitized build bounds single allocations";
#endif
    QProcessEnvironment environment = test::childTestEnvironment();
    environment.insert(u"PARVELO_TEST_MP3_ALLOCATION_CHILD"_s, u"1"_s);
    const QString options = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(u"ASAN_OPTIONS"_s,
                       (options.isEmpty() ? QString() : options + u":"_s)
                           + u"max_allocation_size_mb=64"_s);
    test::expectChildTestPasses(environment, u"Mp3PcmTest.ATagThatClaims*"_s);
}

} // namespace
} // namespace parvelo::mp3_pcm_test
