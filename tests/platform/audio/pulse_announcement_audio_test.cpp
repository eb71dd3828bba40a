#include "platform/audio/pulse_announcement_audio.h"

#include "platform/clock.h"
#include "platform/errors.h"

#include "support/async/run_task.h"
#include "support/child_test_run.h"
#include "support/sound_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::pulse_announcement_audio_test {
namespace {

using test::runTask;

QByteArray mp3Fixture()
{
    QFile file(QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/audio/one_second_tone.mp3"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// How many streams this process has on the sound server; none when pactl cannot tell.
std::optional<qsizetype> ourStreamsOnServer()
{
    QProcess pactl;
    pactl.start(u"pactl"_s, {u"list"_s, u"sink-inputs"_s});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return std::nullopt;
    const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
    return listing.count(
        u"application.process.id = \"%1\""_s.arg(QCoreApplication::applicationPid()));
}

template<typename T>
QString messageOf(const TaskProbe<T> &probe)
{
    try {
        probe.result();
    } catch (const UserFacingError &error) {
        return error.message();
    } catch (...) {
        return u"another exception"_s;
    }
    return u"no exception"_s;
}

/// The real player into the test null sink, heard through its monitor.
class PulseAnnouncementAudioSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto found = test::testSoundSource();
        if (!found)
            GTEST_SKIP() << test::noSoundServerMessage().toStdString();
        source = *found;
        ASSERT_TRUE(scratch.isValid());
    }

    QTemporaryDir scratch;
    QString source;
};

TEST_F(PulseAnnouncementAudioSoundTest, PlaysWavAndMp3FromMemoryOutLoud)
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

        PulseAnnouncementAudio player;
        runTask(player.prepare(c.audio));
        runTask(player.resume());
        EXPECT_TRUE(test::waitPolling([&] { return player.isPlaying(); }, 5s));
        EXPECT_TRUE(test::waitPolling([&] { return !player.isPlaying(); }, 15s));
        ASSERT_TRUE(capture.finishAfter(0.4));
        runTask(player.dispose());

        const auto heard = capture.heard();
        ASSERT_TRUE(heard) << "sox could not read the recording";
        EXPECT_GE(heard->seconds, c.minSeconds);
        EXPECT_LE(heard->seconds, c.maxSeconds);
        EXPECT_GT(heard->rms, 0.01);
    }
}

TEST_F(PulseAnnouncementAudioSoundTest, StopCutsTheSoundOffAndMalformedBodiesFailPrepare)
{
    test::SoundCapture capture(source, scratch.filePath(u"stopped.wav"_s));
    ASSERT_TRUE(capture.start());
    PulseAnnouncementAudio player;
    runTask(player.prepare(test::toneWav(2.0)));
    runTask(player.resume());
    ASSERT_TRUE(test::waitPolling([&] { return player.isPlaying(); }, 5s));
    runTask(player.stop());
    EXPECT_FALSE(player.isPlaying());
    // Recorded for longer than the whole tone: what the server held ahead is thrown away
    // too, and nothing more is written.
    ASSERT_TRUE(capture.finishAfter(2.5));
    // Nothing at all is heard when the stop came before the server began to play.
    const auto heard = capture.heard();
    EXPECT_LE(heard ? heard->seconds : 0.0, 1.0);

    for (const QByteArray &bad : {QByteArray("RIFF\x10\0\0\0WAVEjunk", 16),
                                  QByteArray("ID3\x03 this is no mp3 at all"), QByteArray()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(runTask(player.prepare(bad)), FormatError);
        EXPECT_NO_THROW(runTask(player.resume())); // nothing prepared: nothing plays
        EXPECT_FALSE(player.isPlaying());
    }
}

// The UI thread hears of the stream only through its event loop, so from its side the stream
// is still opening whatever the sound thread has done meanwhile.
TEST_F(PulseAnnouncementAudioSoundTest, AStreamStillOpeningGivesWayToWhatTakesItsPlace)
{
    enum class Then { Dispose, DestroyThePlayer, PrepareAgain };
    const struct
    {
        const char *name;
        Then then;
    } cases[] = {
        {"disposed", Then::Dispose},
        {"the player destroyed", Then::DestroyThePlayer},
        {"prepared again", Then::PrepareAgain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto player = std::make_unique<PulseAnnouncementAudio>();
        const auto opening = test::startTask(player->prepare(test::toneWav(3.0)));
        std::shared_ptr<TaskProbe<void>> again;
        switch (c.then) {
        case Then::Dispose:
            runTask(player->dispose());
            break;
        case Then::DestroyThePlayer:
            player.reset();
            break;
        case Then::PrepareAgain:
            again = test::startTask(player->prepare(mp3Fixture()));
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return opening->done(); }, 10s));
        EXPECT_EQ(messageOf(*opening), u"The announcement player was closed."_s);
        if (again) {
            ASSERT_TRUE(waitUntil([&] { return again->done(); }, 10s));
            EXPECT_NO_THROW(again->result());
            EXPECT_EQ(ourStreamsOnServer(), 1);
            runTask(player->dispose());
        }
        // A stream that opened after it was let go is freed all the same.
        EXPECT_TRUE(test::waitPolling([] { return ourStreamsOnServer() == 0; }, 5s));
    }
}

// In a child process: closing is once per process.
TEST(PulseAnnouncementAudioCloseTest, ClosingEndsEveryStreamAndRefusesLaterSound)
{
    if (qEnvironmentVariable("PARVELO_TEST_SOUND_CLOSE_CHILD") == u"1"_s) {
        SystemTimerFactory timers;
        PulseAnnouncementAudio playing;
        PulseAnnouncementAudio opening;
        runTask(playing.prepare(test::toneWav(5.0)));
        runTask(playing.resume());
        ASSERT_TRUE(test::waitPolling([&] { return playing.isPlaying(); }, 5s));
        const auto stillOpening = test::startTask(opening.prepare(mp3Fixture()));

        runTask(PulseAnnouncementAudio::closeAll(timers));
        // Every stream was freed before closeAll ended, not some time later.
        EXPECT_EQ(ourStreamsOnServer(), 0);
        EXPECT_FALSE(playing.isPlaying());
        ASSERT_TRUE(waitUntil([&] { return stillOpening->done(); }, 10s));
        EXPECT_EQ(messageOf(*stillOpening), u"The sound output has closed."_s);
        const auto later = test::startTask(playing.prepare(test::toneWav(1.0)));
        ASSERT_TRUE(waitUntil([&] { return later->done(); }, 10s));
        EXPECT_EQ(messageOf(*later), u"The sound output has closed."_s);
        return;
    }

    if (!test::testSoundSource())
        GTEST_SKIP() << test::noSoundServerMessage().toStdString();
    // The child plays into the sink that other tests record.
    test::SoundTurn turn;
    ASSERT_TRUE(turn.take());
    QProcessEnvironment environment = test::childTestEnvironment();
    environment.insert(u"PARVELO_TEST_SOUND_CLOSE_CHILD"_s, u"1"_s);
    test::expectChildTestPasses(environment, u"PulseAnnouncementAudioCloseTest.*"_s);
}

} // namespace
} // namespace parvelo::pulse_announcement_audio_test
