/*
 * Plays clips through the real player and checks what reaches the test sink. For each clip the
 * first test starts a recording, prepares and resumes the player, waits for playback to begin and
 * end, then holds the recording's length and level against limits. The second test records
 * nothing: it checks that stop ends playback and that a failed prepare leaves resume with nothing
 * to play.
 */
#include "platform/audio/qt_announcement_audio.h"

#include "platform/clock.h"

#include "support/async/run_task.h"
#include "support/sound_capture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo::qt_announcement_audio_test {
namespace {

using test::runTask;

QByteArray mp3Fixture()
{
    // A file that cannot be opened yields an empty array, which the isEmpty assertion turns into a
    // failure before anything is played.
    QFile file(QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/audio/one_second_tone.mp3"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The real player into the test null sink, heard through its monitor.
class QtAnnouncementAudioSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a sound source the test is skipped, not failed; skipping in SetUp also keeps the
        // test body from running.
        const auto found = test::testSoundSource();
        if (!found)
            GTEST_SKIP() << test::noSoundServerMessage().toStdString();
        source = *found;
        ASSERT_TRUE(scratch.isValid());
    }

    SystemTimerFactory timers;
    QTemporaryDir scratch;
    QString source;
};

TEST_F(QtAnnouncementAudioSoundTest, PlaysWavAndMp3FromMemoryOutLoud)
{
    const struct
    {
        const char *name;
        QByteArray audio;
        double minSeconds;
        double maxSeconds;
    } cases[] = {
        {"wav", test::toneWav(2.0), 1.5, 6.0},
        {"mp3", mp3Fixture(), 0.7, 1.6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.audio.isEmpty());
        test::SoundCapture capture(
            source, scratch.filePath(QString::fromLatin1(c.name) + QStringLiteral(".wav")));
        ASSERT_TRUE(capture.start());

        QtAnnouncementAudio player(timers);
        runTask(player.prepare(c.audio));
        runTask(player.resume());
        // Playback must be seen to start first: right after resume, a lone wait for "not playing"
        // could succeed before any sound.
        EXPECT_TRUE(test::waitPolling([&] { return player.isPlaying(); }, 5s));
        EXPECT_TRUE(test::waitPolling([&] { return !player.isPlaying(); }, 15s));
        ASSERT_TRUE(capture.finishAfter(0.4));
        runTask(player.dispose());

        const auto heard = capture.heard();
        ASSERT_TRUE(heard) << "sox could not read the recording";
        EXPECT_GE(heard->seconds, c.minSeconds);
        EXPECT_LE(heard->seconds, c.maxSeconds);
        // A silent recording could still have the right length, so the level is checked too.
        EXPECT_GT(heard->rms, 0.01);
    }
}

TEST_F(QtAnnouncementAudioSoundTest, StopSilencesAndMalformedBodiesFailPrepare)
{
    // It plays into the sink that other tests record.
    test::SoundTurn turn;
    ASSERT_TRUE(turn.take());
    QtAnnouncementAudio player(timers);
    runTask(player.prepare(test::toneWav(3.0)));
    runTask(player.resume());
    ASSERT_TRUE(test::waitPolling([&] { return player.isPlaying(); }, 5s));
    runTask(player.stop());
    EXPECT_FALSE(player.isPlaying());

    // The length 16 is passed because the bytes contain zeros, where a plain C string would end: 4
    // for RIFF, 4 for the size, 4 for WAVE and 4 for junk.
    for (const QByteArray &bad : {QByteArray("RIFF\x10\0\0\0WAVEjunk", 16),
                                  QByteArray("ID3\x03 this is no mp3 at all"), QByteArray()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_ANY_THROW(runTask(player.prepare(bad)));
        EXPECT_NO_THROW(runTask(player.resume())); // nothing prepared: nothing plays
        EXPECT_FALSE(player.isPlaying());
    }
}

} // namespace
} // namespace parvelo::qt_announcement_audio_test
