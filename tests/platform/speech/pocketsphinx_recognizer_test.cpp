/*
 * Drives a PocketsphinxRecognizer with a scripted fake input and checks the order, text and thread
 * of what it reports. The fixture shares two objects with the code under test: `script` decides
 * what the input delivers and records how it was read, and `told` collects the callbacks as
 * strings. A test prepares the script, builds the recogniser from settings(), then calls
 * initialize() before listen(). It then waits for an event or for the returned task, since
 * callbacks come later than the call that causes them.
 */
#include "platform/speech/pocketsphinx_recognizer.h"

#include "support/async/run_task.h"
#include "support/debug_lines.h"
#include "support/sound_capture.h"
#include "support/speech/fake_audio_input.h"
#include "support/speech/speech_audio.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::pocketsphinx_recognizer_test {
namespace {

using test::FakeAudioInput;
using test::FakeAudioScript;
using test::startTask;

const QString kGoForwardWords
    = QStringLiteral(PARVELO_SOURCE_DIR "/tests/data/speech/goforward_words.txt");
constexpr qint64 kSamplesPerSecond = 16000;

/// What the recogniser told the caller, in order, and on which threads.
struct Told
{
    // Each entry is a kind, a space and its text, such as "status done" or "final go forward ten
    // meters". hasAny() depends on that form: the prefix "final " finds a final result whatever
    // its words.
    QStringList events;
    // A set, so that comparing it with a single thread shows no callback came on another one.
    std::set<QThread *> threads;
    /// isListening() as each status arrived.
    QStringList listeningAtStatus;

    bool has(const QString &event) const { return events.contains(event); }
    bool hasAny(const QString &prefix) const
    {
        return std::any_of(events.cbegin(), events.cend(),
                           [&](const QString &event) { return event.startsWith(prefix); });
    }
};

class PocketsphinxRecognizerTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT as well, so a hold left on the current script is lifted however
    // the test body ended.
    void TearDown() override { script->release(); }

    // Hands out the script that is current at the time of the call. A test that replaces `script`
    // has to do so before it asks for settings.
    PocketsphinxRecognizer::Settings settings(QString vocabulary = kGoForwardWords) const
    {
        PocketsphinxRecognizer::Settings made;
        made.modelFolder = test::speechModelFolder();
        made.vocabularyPath = std::move(vocabulary);
        // The factory takes its own shared pointer, so the test can still ask the script what was
        // read and whether it is open after the input itself is gone.
        made.audioInput = [script = script] { return std::make_unique<FakeAudioInput>(script); };
        return made;
    }

    /// Initialises `recognizer` with callbacks that write to `told`.
    bool initialize(PocketsphinxRecognizer &recognizer)
    {
        // The callbacks keep their own pointer to `told`, so replacing the fixture's pointer
        // doesn't redirect them. The status callback also refers to the recogniser, which
        // therefore has to be alive while statuses arrive.
        const auto probe = startTask(recognizer.initialize(
            [told = told](const QString &error) {
                told->threads.insert(QThread::currentThread());
                told->events.append(u"error "_s + error);
            },
            [told = told, &recognizer](const QString &status) {
                told->threads.insert(QThread::currentThread());
                told->events.append(u"status "_s + status);
                told->listeningAtStatus.append(status + u'='
                                               + (recognizer.isListening() ? u"yes"_s : u"no"_s));
            }));
        // Nothing is told inside the call that caused it.
        EXPECT_TRUE(told->events.isEmpty());
        EXPECT_TRUE(waitUntil([&] { return probe->done(); }, 60s));
        // The wait above fails without leaving the function, so done() is checked again: after a
        // timeout this gives false instead of asking an unfinished task for its result.
        return probe->done() && probe->result();
    }

    // Returns the task unjudged. Tests that expect a failure look at its error, while the others
    // follow the events.
    std::shared_ptr<TaskProbe<void>> listen(PocketsphinxRecognizer &recognizer)
    {
        // Compared by count, not with an empty list, so the check also holds when events were told
        // before this listen.
        const qsizetype before = told->events.size();
        auto probe = startTask(recognizer.listen(
            [told = told](const SpeechResult &result) {
                told->threads.insert(QThread::currentThread());
                told->events.append((result.finalResult ? u"final "_s : u"partial "_s)
                                    + result.recognizedWords);
            },
            ListenOptions {}));
        EXPECT_EQ(told->events.size(), before);
        return probe;
    }

    // Looks at the whole record, including events from before the call, so it returns at once if a
    // matching one is already there.
    bool waitForEvent(const QString &prefix, std::chrono::milliseconds limit = 60s)
    {
        return waitUntil([&] { return told->hasAny(prefix); }, limit);
    }

    std::shared_ptr<FakeAudioScript> script = std::make_shared<FakeAudioScript>();
    std::shared_ptr<Told> told = std::make_shared<Told>();
};

TEST_F(PocketsphinxRecognizerTest, ReportsOnTheCallersThreadWhileItDecodesOnItsOwn)
{
    script->setSound(test::rawSamples(test::goForwardRecording()));
    PocketsphinxRecognizer recognizer(settings());
    ASSERT_TRUE(initialize(recognizer));
    const auto listening = listen(recognizer);
    ASSERT_TRUE(waitForEvent(u"status done"_s));
    // By the time "done" is told, the task of listen() has finished too; no further wait is given
    // to it.
    EXPECT_TRUE(listening->done());

    const QStringList &events = told->events;
    // Four is the least a full dictation gives: listening, one partial, the final result and done.
    // The indexed checks below need that many.
    ASSERT_GE(events.size(), 4) << events.join(u" | ").toStdString();
    EXPECT_EQ(events.first(), u"status listening");
    EXPECT_TRUE(events.at(1).startsWith(u"partial ")) << events.join(u" | ").toStdString();
    // The number of partial results isn't fixed, so the final result is found by counting from the
    // end.
    EXPECT_EQ(events.at(events.size() - 2), u"final go forward ten meters");
    EXPECT_EQ(events.last(), u"status done");
    // isListening() has already changed when the status arrives: a caller that asks from inside
    // the callback gets the new state.
    EXPECT_EQ(told->listeningAtStatus, (QStringList {u"listening=yes"_s, u"done=no"_s}));
    EXPECT_FALSE(recognizer.isListening());

    EXPECT_EQ(told->threads, std::set<QThread *> {QCoreApplication::instance()->thread()});
    const auto readers = script->readingThreads();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_NE(*readers.begin(), QCoreApplication::instance()->thread());
    // The end of speech ends the capture: the device is released.
    EXPECT_FALSE(script->isOpen());
}

// No sound is set on the script here. The whole list is compared, so a partial, a final result or
// a "done" beside the error would fail the test.
TEST_F(PocketsphinxRecognizerTest, SilenceIsTheNoSpeechErrorAtEightSecondsOfAudio)
{
    PocketsphinxRecognizer recognizer(settings());
    ASSERT_TRUE(initialize(recognizer));
    listen(recognizer);
    ASSERT_TRUE(waitForEvent(u"error "_s));
    EXPECT_EQ(told->events, (QStringList {u"status listening"_s, u"error error_speech_timeout"_s}));
    // Counted in audio, not on the clock: exactly eight seconds were heard.
    EXPECT_EQ(script->samplesRead(), 8 * kSamplesPerSecond);
    EXPECT_FALSE(script->isOpen());
    EXPECT_FALSE(recognizer.isListening());
}

TEST_F(PocketsphinxRecognizerTest, TheAudioLimitGivesTheWordsHeardSoFarAsFinal)
{
    script->setSound(test::rawSamples(test::goForwardRecording()));
    auto limited = settings();
    // 1200 ms at 16000 samples a second is 19200 samples, the exact count expected below.
    limited.audioLimit = 1200ms;
    PocketsphinxRecognizer recognizer(std::move(limited));
    ASSERT_TRUE(initialize(recognizer));
    listen(recognizer);
    ASSERT_TRUE(waitForEvent(u"status done"_s));
    // Multiplied before dividing, which keeps the integer arithmetic exact: 16000 * 12 / 10 =
    // 19200.
    EXPECT_EQ(script->samplesRead(), kSamplesPerSecond * 12 / 10);
    ASSERT_TRUE(told->hasAny(u"final "_s)) << told->events.join(u" | ").toStdString();
    // The final result comes just before "status done". Both are known to be there by now, so the
    // index is in range.
    const QString final = told->events.at(told->events.size() - 2);
    // Cut off before "ten meters" was said.
    EXPECT_TRUE(final.startsWith(u"final go")) << final.toStdString();
    EXPECT_FALSE(final.contains(u"meters")) << final.toStdString();
}

// Runs the same dictation to the same sample twice and ends it in two ways, so the difference in
// events comes from stop() or cancel() alone.
TEST_F(PocketsphinxRecognizerTest, StopGivesTheWordsSoFarAndCancelGivesNone)
{
    const struct
    {
        const char *name;
        bool stop;
    } cases[] = {{"stop", true}, {"cancel", false}};
    for (const auto &ending : cases) {
        SCOPED_TRACE(ending.name);
        // Both objects are replaced before settings() and initialize() are called, so a round
        // doesn't see the events or the read count of the one before.
        told = std::make_shared<Told>();
        script = std::make_shared<FakeAudioScript>();
        script->setSound(test::rawSamples(test::goForwardRecording()));
        // In the middle of "forward": the recogniser waits there for its next piece.
        const qint64 middle = kSamplesPerSecond * 16 / 10;
        // 16000 * 16 / 10 = 25600 samples, 1.6 seconds into the recording.
        script->holdAt(middle);
        PocketsphinxRecognizer recognizer(settings());
        ASSERT_TRUE(initialize(recognizer));
        listen(recognizer);
        // A partial result shows that words were already recognised. Without it, a cancel that
        // gives no words would prove nothing.
        ASSERT_TRUE(waitForEvent(u"partial "_s));
        // The worker thread tells no event of reaching the hold: look now and then.
        ASSERT_TRUE(test::waitPolling([&] { return script->samplesRead() == middle; }, 60s));

        // The ending is asked for while the reader is still held, and the hold is lifted
        // afterwards. The other way round, the recording could run on to its natural end first.
        const auto ended = startTask(ending.stop ? recognizer.stop() : recognizer.cancel());
        script->release();
        ASSERT_TRUE(waitUntil([&] { return ended->done(); }, 60s));
        EXPECT_NO_THROW(ended->result());
        // Gives events still queued for this thread their chance to arrive before the list is
        // judged.
        settle();
        const QStringList &events = told->events;
        if (ending.stop) {
            ASSERT_GE(events.size(), 3) << events.join(u" | ").toStdString();
            EXPECT_TRUE(events.at(events.size() - 2).startsWith(u"final go"))
                << events.join(u" | ").toStdString();
            EXPECT_EQ(events.last(), u"status done");
        } else {
            // A cancelled dictation ends with a status of its own, "notListening", not with
            // "done".
            EXPECT_FALSE(told->hasAny(u"final "_s)) << events.join(u" | ").toStdString();
            EXPECT_EQ(events.last(), u"status notListening");
        }
        EXPECT_FALSE(script->isOpen());
        EXPECT_FALSE(recognizer.isListening());
        // The capture has ended for good: nothing follows.
        const qsizetype told_ = events.size();
        settle(50);
        EXPECT_EQ(told->events.size(), told_);
    }
}

TEST_F(PocketsphinxRecognizerTest, AnInputLostMidDictationIsTheErrorEvent)
{
    script->setSound(test::rawSamples(test::goForwardRecording()));
    // One second of sound is delivered before the input fails, so the loss falls within the
    // dictation and not at its opening.
    script->failAfter(kSamplesPerSecond);
    PocketsphinxRecognizer recognizer(settings());
    ASSERT_TRUE(initialize(recognizer));
    // Started after initialize(), so the single line expected below belongs to the dictation.
    const test::LogLines log;
    listen(recognizer);
    ASSERT_TRUE(waitForEvent(u"error "_s));
    EXPECT_EQ(told->events.last(), u"error error_audio");
    EXPECT_FALSE(told->hasAny(u"final "_s));
    EXPECT_FALSE(told->hasAny(u"status done"_s));
    EXPECT_FALSE(script->isOpen());
    EXPECT_FALSE(recognizer.isListening());
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join(u" | ").toStdString();
}

// Each case spoils one thing and leaves the rest usable, so the logged cause can be matched to it.
// A refusal shows as a false result and one log line, without an error callback.
TEST_F(PocketsphinxRecognizerTest, CannotInitializeWithOneLogLineNamingTheCause)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Writes the file while the table is being built and gives back its path, which is why the
    // folder is checked first.
    const auto vocabularyFile = [&](const char *name, const QByteArray &text) {
        return test::writeVocabulary(scratch.path(), QString::fromUtf8(name), text);
    };
    const struct
    {
        const char *name;
        QString vocabulary;
        QString modelFolder;
        QString missingInput;
        // A fragment of the expected log line. The malformed file has a TAB with no pronunciation
        // after it, while the file with the unknown phone is well formed and is refused for the
        // phone "QQ".
        const char *cause;
    } cases[] = {
        {"no model folder", kGoForwardWords, scratch.filePath(u"nowhere"_s), {}, "is missing"},
        {"no input device", kGoForwardWords, test::speechModelFolder(), u"no sound input device"_s,
         "no sound input device"},
        {"no vocabulary",
         scratch.filePath(u"none.txt"_s),
         test::speechModelFolder(),
         {},
         "cannot be read"},
        {"an empty vocabulary",
         vocabularyFile("empty.txt", ""),
         test::speechModelFolder(),
         {},
         "holds no words"},
        {"a malformed vocabulary",
         vocabularyFile("malformed.txt", "Go\t\n"),
         test::speechModelFolder(),
         {},
         "line 1"},
        {"a phone the model does not know",
         vocabularyFile("phone.txt", "Go\nZorb\tZ QQ B\n"),
         test::speechModelFolder(),
         {},
         "has a phone"},
    };
    for (const auto &refused : cases) {
        SCOPED_TRACE(refused.name);
        // The script is shared by the rounds, so this is set in each one; the missing device of
        // the second case would otherwise carry over into the third.
        script->setMissing(refused.missingInput);
        auto made = settings(refused.vocabulary);
        made.modelFolder = refused.modelFolder;
        PocketsphinxRecognizer recognizer(std::move(made));
        const test::LogLines log;
        EXPECT_FALSE(initialize(recognizer));
        // Stops the test on a wrong count, since first() below needs a line to read.
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u" | ").toStdString();
        EXPECT_TRUE(log.lines().first().startsWith(u"Voice input is unavailable: "));
        EXPECT_TRUE(log.lines().first().contains(QString::fromUtf8(refused.cause)))
            << log.lines().first().toStdString();
        // Listening without a prepared recogniser fails; it tells nothing.
        const auto listening = listen(recognizer);
        ASSERT_TRUE(waitUntil([&] { return listening->done(); }, 60s));
        EXPECT_TRUE(listening->error());
        settle();
        // `told` is not renewed between rounds, so an event from an earlier case would show up
        // here too.
        EXPECT_TRUE(told->events.isEmpty()) << told->events.join(u" | ").toStdString();
    }
}

// One recogniser is initialised three times, with the answers false, true and false. The state of
// the input is changed through the shared script, without building new settings.
TEST_F(PocketsphinxRecognizerTest, ALaterInitializeAsksAgain)
{
    script->setMissing(u"no sound input device"_s);
    PocketsphinxRecognizer recognizer(settings());
    EXPECT_FALSE(initialize(recognizer));
    // The microphone is plugged in.
    script->setMissing({});
    EXPECT_TRUE(initialize(recognizer));
    // And unplugged again: the prepared model does not hide it.
    script->setMissing(u"no sound input device"_s);
    EXPECT_FALSE(initialize(recognizer));
}

TEST_F(PocketsphinxRecognizerTest, AnInputThatWillNotOpenFailsTheListen)
{
    PocketsphinxRecognizer recognizer(settings());
    ASSERT_TRUE(initialize(recognizer));
    // Set after initialize(), so the preparation succeeds and the opening of the input is what
    // fails. The failure comes back through the task of listen(), unlike an input lost later,
    // which is told as an error event.
    script->setOpenFails(true);
    const auto listening = listen(recognizer);
    ASSERT_TRUE(waitUntil([&] { return listening->done(); }, 60s));
    EXPECT_TRUE(listening->error());
    EXPECT_FALSE(recognizer.isListening());
    settle();
    EXPECT_TRUE(told->events.isEmpty()) << told->events.join(u" | ").toStdString();
}

TEST_F(PocketsphinxRecognizerTest, GoingAwayMidDictationReleasesTheInputAndTellsNothing)
{
    // Held by pointer so that the test can destroy it at a chosen moment, in the middle of
    // listening.
    auto recognizer = std::make_unique<PocketsphinxRecognizer>(settings());
    ASSERT_TRUE(initialize(*recognizer));
    listen(*recognizer);
    ASSERT_TRUE(waitForEvent(u"status listening"_s));
    const qsizetype before = told->events.size();
    recognizer.reset();
    // Checked straight after the destruction, with no wait: the input has to be released by the
    // time the destructor returns.
    EXPECT_FALSE(script->isOpen());
    settle(50);
    EXPECT_EQ(told->events.size(), before);
}

} // namespace
} // namespace parvelo::pocketsphinx_recognizer_test
