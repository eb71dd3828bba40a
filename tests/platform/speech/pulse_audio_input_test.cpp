/*
 * Runs dictation through a real sound server: a recording is played into a sink and the recogniser
 * hears it from the default source. The fixture skips its tests where no test source is available.
 * The second test needs no recording and checks how an input reports a source that doesn't exist.
 */
#include "platform/speech/pulse_audio_input.h"

#include "platform/speech/pocketsphinx_recognizer.h"

#include "support/async/run_task.h"
#include "support/sound_capture.h"
#include "support/speech/speech_audio.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::pulse_audio_input_test {
namespace {

/// The real sound input on the test sound server, whose default source hears the null sink.
class PulseAudioInputTest : public ::testing::Test
{
protected:
    // GTEST_SKIP in SetUp() also keeps the test body from running.
    void SetUp() override
    {
        if (!test::testSoundSource())
            GTEST_SKIP() << test::noSoundServerMessage().toStdString();
    }
};

TEST_F(PulseAudioInputTest, DictationHearsWhatIsPlayedIntoTheSink)
{
    // Declared first and so destroyed last, after the player and the recogniser.
    test::SoundTurn turn;
    ASSERT_TRUE(turn.take());
    auto settings = PocketsphinxRecognizer::systemSettings();
    settings.vocabularyPath
        = QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/speech/goforward_words.txt");
    PocketsphinxRecognizer recognizer(std::move(settings));
    auto told = std::make_shared<QStringList>();
    ASSERT_TRUE(test::runTask(recognizer.initialize(
        [told](const QString &error) { told->append(u"error "_s + error); },
        [told](const QString &status) { told->append(u"status "_s + status); })));
    test::runTask(recognizer.listen(
        [told](const SpeechResult &result) {
            // Partial results are left out, as their number and wording may vary.
            if (result.finalResult)
                told->append(u"final "_s + result.recognizedWords);
        },
        ListenOptions {}));
    // Playing starts after this status, or the first words could be lost.
    ASSERT_TRUE(waitUntil([&] { return told->contains(u"status listening"_s); }, 10s))
        << told->join(u" | "_s).toStdString();

    QProcess player;
    // Raw data carries no header, so rate, channels and sample format are spelled out for the
    // player.
    player.start(u"pacat"_s,
                 {u"--raw"_s, u"--rate=16000"_s, u"--channels=1"_s, u"--format=s16le"_s,
                  test::goForwardRecording()});
    ASSERT_TRUE(player.waitForStarted());
    // Doesn't end the test on failure, so the player is still waited for below.
    EXPECT_TRUE(waitUntil([&] { return told->contains(u"status done"_s); }, 30s))
        << told->join(u" | "_s).toStdString();
    EXPECT_TRUE(told->contains(u"final go forward ten meters"_s))
        << told->join(u" | "_s).toStdString();
    player.waitForFinished(10000);
}

TEST_F(PulseAudioInputTest, ASourceThatIsNotThereIsNoInput)
{
    PulseAudioInput input("parvelo_no_such_source");
    EXPECT_FALSE(input.missing().isEmpty());
    QString failure;
    EXPECT_FALSE(input.open(&failure));
    EXPECT_TRUE(failure.startsWith(u"no sound input device")) << failure.toStdString();
    std::vector<qint16> samples;
    // Reading from an input that failed to open reports failure too.
    EXPECT_FALSE(input.read(samples, &failure));
}

} // namespace
} // namespace parvelo::pulse_audio_input_test
