/*
 * Plays announcements through the real PulseAudio player and checks what can be recorded from the
 * sound server. One test supplies speech made beforehand with espeak-ng, and another sends the
 * session's own text to a local back end for synthesis. Both start recording, announce, wait,
 * dispose the session and then measure the recording. The last test reruns itself in a child
 * process whose sound server address leads nowhere and expects the call to fail in an orderly way.
 */
#include "services/queue/queue_announcement_session.h"

#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/http/http_client.h"
#include "services/queue/queue_voice.h"

#include "platform/audio/pulse_announcement_audio.h"
#include "platform/clock.h"

#include "support/async/run_task.h"
#include "support/child_test_run.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/sound_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::queue_announcement_sound_test {
namespace {

using test::runTask;

// Ignores the business id and answers at once, so these tests depend on the voice and the sound
// only.
QCoro::Task<QueueAnnouncementProfile> clinicProfile(QString)
{
    QueueAnnouncementProfile profile;
    profile.name = u"Dr. Rao"_s;
    co_return profile;
}

// Takes the bytes by value, so the coroutine owns them and does not depend on the lambda that
// called it.
QCoro::Task<QByteArray> fixedSound(QByteArray sound)
{
    co_return sound;
}

/// The call as the local engine speaks it: espeak-ng's Hindi voice, as WAV.
QByteArray spokenByEspeak(const QString &text, const QString &folder)
{
    const QString path = folder + u"/call.wav"_s;
    QProcess espeak;
    espeak.start(u"espeak-ng"_s, {u"-v"_s, u"hi"_s, u"-w"_s, path, text});
    // Gives empty bytes if the program does not finish within 30 s or reports an error. The caller
    // asserts that the sound is not empty, so this shows up before anything is played.
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The voice ignores the text it is given and returns the same sound for every call. The timers are
// passed by reference, so callers declare them before the session.
std::shared_ptr<QueueAnnouncementSession> realSession(QByteArray sound, TimerFactory &timers)
{
    return QueueAnnouncementSession::create(
        clinicProfile, u"biz-1"_s, [sound](QString) { return fixedSound(sound); }, std::nullopt,
        PulseAnnouncementAudio::factory(), timers);
}

// The emergency flag selects the urgent wording. The first test speaks that sentence itself, with
// Sita from here and Rao from clinicProfile.
const ValueMap kEmergency {
    {u"customerName"_s, u"Sita"_s}, {u"tokenNumber"_s, 3}, {u"isEmergency"_s, true}};

TEST(QueueAnnouncementSoundTest, ACallIsHeardOnTheSoundServer)
{
    const auto source = test::testSoundSource();
    if (!source)
        GTEST_SKIP() << test::noSoundServerMessage().toStdString();
    if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty())
        GTEST_SKIP() << "espeak-ng is missing (scripts/setup.sh installs it)";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QByteArray sound = spokenByEspeak(
        u"इमरजेंसी केस, Sita जी को, डॉक्टर Rao जी तक पहुंचने के लिये तत्काल प्रवेश दिया जाये।"_s,
        scratch.path());
    ASSERT_FALSE(sound.isEmpty());

    SystemTimerFactory timers;
    const auto session = realSession(sound, timers);
    // Recording begins before the call, so the start of the speech is not lost.
    test::SoundCapture capture(*source, scratch.filePath(u"heard.wav"_s));
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(runTask(session->announce(kEmergency)), AnnouncementResult::started);
    // The call ends as playback starts; what is heard is the sink's business from here.
    ASSERT_TRUE(capture.finishAfter(7.0));
    // Disposed only after the recording is finished, because disposing stops the player and would
    // cut the speech short.
    runTask([](Completion<> disposed) -> QCoro::Task<> { co_await disposed; }(session->dispose()));

    const auto heard = capture.heard();
    ASSERT_TRUE(heard) << "sox could not read the recording";
    // The length limits catch speech that was cut off or played on too long, and the level check
    // catches a recording that is only silence.
    EXPECT_GE(heard->seconds, 1.5);
    EXPECT_LE(heard->seconds, 6.0);
    EXPECT_GT(heard->rms, 0.01);
}

TEST(QueueAnnouncementSoundTest, TheLocalBackEndSpeaksTheCallAloud)
{
    const auto source = test::testSoundSource();
    if (!source)
        GTEST_SKIP() << test::noSoundServerMessage().toStdString();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    LocalCloud cloud(test::quickCloudSettings(scratch.filePath(u"cloud"_s)), backEndActions(),
                     backEndTriggers());
    // The host must be started before its address is handed to the voice settings.
    cloud.start();
    configureQueueVoice({cloud.hostUrl(), {}});

    SystemTimerFactory timers;
    const auto session = QueueAnnouncementSession::create(
        clinicProfile, u"biz-1"_s, queueVoiceSynthesizer(HttpClient::shared()), std::nullopt,
        PulseAnnouncementAudio::factory(), timers);
    test::SoundCapture capture(*source, scratch.filePath(u"heard.wav"_s));
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(runTask(session->announce(kEmergency)), AnnouncementResult::started);
    ASSERT_TRUE(capture.finishAfter(7.0));
    runTask([](Completion<> disposed) -> QCoro::Task<> { co_await disposed; }(session->dispose()));
    // The voice settings are shared beyond this test, so they are cleared before the host they
    // point to is stopped.
    configureQueueVoice({});
    cloud.stop();

    const auto heard = capture.heard();
    ASSERT_TRUE(heard) << "sox could not read the recording";
    EXPECT_GE(heard->seconds, 1.5);
    EXPECT_LE(heard->seconds, 6.0);
    EXPECT_GT(heard->rms, 0.01);
}

// Run in a child process: the sound system is chosen once per process.
TEST(QueueAnnouncementSoundTest, WithoutASoundServerTheCallFailsAndNothingCrashes)
{
    // True only in the child, which does the real check and returns below. Without that return it
    // would start a child of its own.
    if (qEnvironmentVariable("PARVELO_TEST_NO_SOUND_CHILD") == u"1"_s) {
        SystemTimerFactory timers;
        QFile mp3(QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/audio/one_second_tone.mp3"));
        ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
        // Tries a WAV and an MP3, since either kind of sound must end in failed when there is no
        // server to play it.
        for (const QByteArray &sound : {test::toneWav(1.0), mp3.readAll()}) {
            const auto session = realSession(sound, timers);
            EXPECT_EQ(runTask(session->announce(kEmergency)), AnnouncementResult::failed);
            runTask([](Completion<> disposed) -> QCoro::Task<> {
                co_await disposed;
            }(session->dispose()));
        }
        return;
    }

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = test::childTestEnvironment();
    environment.insert(u"PARVELO_TEST_NO_SOUND_CHILD"_s, u"1"_s);
    // The path lies in a new, empty folder, so no server can be listening there. The folder has to
    // exist until the child has ended.
    environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + scratch.filePath(u"nobody-here"_s));
    test::expectChildTestPasses(environment, u"QueueAnnouncementSoundTest.WithoutASoundServer*"_s);
}

} // namespace
} // namespace parvelo::queue_announcement_sound_test
