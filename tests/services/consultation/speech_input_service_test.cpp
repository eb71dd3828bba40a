// Dictation's shared service and its sessions over a recogniser the test plays by hand: one
// recogniser operation at a time, one owner at a time, and nothing late from an owner that
// has gone.

#include "services/consultation/speech_input_service.h"
#include "services/consultation/speech_input_session.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/speech/scripted_speech_recognizer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo::speech_input_service_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedSpeechRecognizer;
using test::startTask;
using Op = ScriptedSpeechRecognizer::Operation;
using Ops = std::vector<Op>;

const QString unavailable = u"Voice input is unavailable. Check microphone permission and speech "
                            u"recognition in device settings, or type the medicine name."_s;
const QString couldNotContinue
    = u"Voice input could not continue. Try again or type the medicine name."_s;

/// One dictation control: its session and the words it was given.
struct Control
{
    std::unique_ptr<SpeechInputSession> session;
    QStringList words;
    std::shared_ptr<TaskProbe<void>> started;
    std::shared_ptr<TaskProbe<void>> stopped;

    SpeechInputState state() const { return session->state(); }
    std::optional<QString> message() const { return session->message(); }
};

class SpeechInputServiceTest : public ::testing::Test
{
protected:
    SpeechInputServiceTest() { renew(); }

    void TearDown() override { finish(); }

    /// A recogniser that was never available, a service over it and two fresh controls.
    void renew()
    {
        finish();
        _service.reset();
        _recognizer = std::make_unique<ScriptedSpeechRecognizer>();
        _service = std::make_unique<SpeechInputService>(*_recognizer, clock);
        first = {};
        first.session = _service->createSession();
        second = {};
        second.session = _service->createSession();
    }

    ScriptedSpeechRecognizer &recognizer() { return *_recognizer; }
    SpeechInputService &service() { return *_service; }

    void press(Control &control)
    {
        control.started = startTask(control.session->start(
            [words = &control.words](const QString &heard) { words->append(heard); }));
        settle();
    }

    void pressStop(Control &control)
    {
        control.stopped = startTask(control.session->stop());
        settle();
    }

    /// Answers the waiting recogniser calls well, one after another, until none waits.
    void answerWaiting(bool available = true)
    {
        while (recognizer().waiting()) {
            recognizer().answer(available);
            settle();
        }
    }

    /// Answers the waiting recogniser calls well until `operation` is the one that waits.
    void answerUntil(Op operation)
    {
        while (recognizer().waiting() && recognizer().waiting() != operation) {
            recognizer().answer(true);
            settle();
        }
    }

    /// Presses and lets the recogniser say yes to everything and report it listens.
    void listen(Control &control)
    {
        press(control);
        answerWaiting();
        recognizer().sendStatus(u"listening"_s);
        settle();
        ASSERT_EQ(control.state(), SpeechInputState::listening);
    }

    ManualClock clock;
    Control first;
    Control second;

private:
    /// The sessions give the recogniser up; whatever that asks of it is answered here.
    void finish()
    {
        first.session.reset();
        second.session.reset();
        if (_recognizer) {
            _recognizer->answerAll();
            EXPECT_EQ(_recognizer->overlaps(), 0);
        }
    }

    std::unique_ptr<ScriptedSpeechRecognizer> _recognizer;
    std::unique_ptr<SpeechInputService> _service;
};

TEST_F(SpeechInputServiceTest, ADictationStartsListensAndStopsInOrder)
{
    press(first);
    EXPECT_EQ(first.state(), SpeechInputState::starting);
    EXPECT_EQ(recognizer().operations(), (Ops {Op::initialize}));
    recognizer().answer(true);
    settle();
    ASSERT_EQ(recognizer().waiting(), Op::listen);
    // What a dictation of one name asks for, whatever the recogniser can honour of it.
    const ListenOptions &asked = recognizer().calls().back().options;
    EXPECT_EQ(asked.localeId, u"en_IN"_s);
    EXPECT_TRUE(asked.partialResults);
    EXPECT_TRUE(asked.cancelOnError);
    EXPECT_EQ(asked.listenMode, 3);
    EXPECT_EQ(asked.sampleRate, 0);
    EXPECT_FALSE(asked.onDevice);
    EXPECT_FALSE(asked.autoPunctuation);
    EXPECT_FALSE(asked.enableHaptics);

    recognizer().sendStatus(u"listening"_s);
    recognizer().answer();
    settle();
    EXPECT_EQ(first.state(), SpeechInputState::listening);
    EXPECT_TRUE(first.started->done());

    // Every result replaces the last: the words so far, then the final ones.
    for (const QString &words : {u"Panto"_s, u"Pantoprazole"_s, u"Pantoprazole"_s})
        recognizer().sendWords(words);
    EXPECT_EQ(first.words, (QStringList {u"Panto"_s, u"Pantoprazole"_s, u"Pantoprazole"_s}));

    pressStop(first);
    EXPECT_EQ(first.state(), SpeechInputState::stopping);
    EXPECT_FALSE(first.stopped->done());
    recognizer().answer();
    settle();
    EXPECT_EQ(first.state(), SpeechInputState::idle);
    EXPECT_EQ(first.message(), std::nullopt);
    EXPECT_TRUE(first.stopped->done());
    // The final result of a stopped dictation still reaches its field.
    recognizer().sendWords(u"Pantoprazole Domperidone"_s, true);
    EXPECT_EQ(first.words.last(), u"Pantoprazole Domperidone"_s);
    EXPECT_EQ(recognizer().operations(), (Ops {Op::initialize, Op::listen, Op::stop}));
}

TEST_F(SpeechInputServiceTest, PressesWhileStartingOrStoppingDoNothing)
{
    struct Case
    {
        const char *name;
        /// Leaves `first` starting or stopping with one recogniser call waiting.
        std::function<void()> arrange;
        SpeechInputState busy;
    };
    const std::vector<Case> cases = {
        {"starting", [&] { press(first); }, SpeechInputState::starting},
        {"stopping",
         [&] {
             listen(first);
             pressStop(first);
         },
         SpeechInputState::stopping},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ASSERT_EQ(first.state(), c.busy);
        const std::size_t asked = recognizer().calls().size();
        for (int presses = 0; presses < 3; ++presses) {
            const auto start = startTask(first.session->start([](const QString &) {}));
            const auto stop = startTask(first.session->stop());
            EXPECT_TRUE(start->done());
            EXPECT_TRUE(stop->done());
        }
        settle();
        EXPECT_EQ(first.state(), c.busy);
        EXPECT_EQ(recognizer().calls().size(), asked);
        first.session->cancel();
        recognizer().answerAll();
    }
}

TEST_F(SpeechInputServiceTest, AfterListenReturnsTheStartWaitsTwoSecondsForListening)
{
    struct Case
    {
        const char *name;
        /// Played while listen runs, then once it has returned.
        std::function<void()> whileListen;
        std::function<void()> afterListen;
        SpeechInputState state;
        std::optional<QString> message;
    };
    const auto nothing = [] {};
    const std::vector<Case> cases = {
        {"listening when listen returns", [&] { recognizer().setListening(true); }, nothing,
         SpeechInputState::listening, std::nullopt},
        {"\"listening\" while listen runs", [&] { recognizer().sendStatus(u"listening"_s); },
         nothing, SpeechInputState::listening, std::nullopt},
        {"\"listening\" after 1.9 s", nothing,
         [&] {
             clock.advance(1900ms);
             settle();
             EXPECT_EQ(first.state(), SpeechInputState::starting);
             recognizer().sendStatus(u"listening"_s);
         },
         SpeechInputState::listening, std::nullopt},
        {"listening without a status by 2 s", nothing,
         [&] {
             recognizer().setListening(true);
             clock.advance(2s);
         },
         SpeechInputState::listening, std::nullopt},
        {"\"done\" at once", nothing, [&] { recognizer().sendStatus(u"done"_s); },
         SpeechInputState::idle, std::nullopt},
        {"nothing for 2 s", nothing, [&] { clock.advance(2s); }, SpeechInputState::idle,
         couldNotContinue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        press(first);
        answerUntil(Op::listen);
        ASSERT_EQ(recognizer().waiting(), Op::listen);
        c.whileListen();
        recognizer().answer();
        settle();
        c.afterListen();
        settle();
        EXPECT_EQ(first.state(), c.state);
        EXPECT_EQ(first.message(), c.message);
        EXPECT_TRUE(first.started->done());
        // No wait is left behind to fire into a later dictation.
        EXPECT_EQ(clock.activeTimerCount(), 0);
        first.session->cancel();
        recognizer().answerAll();
    }
}

TEST_F(SpeechInputServiceTest, AWaitCutShortByAStatusLeavesNoTimerToFireLater)
{
    press(first);
    answerWaiting();
    recognizer().sendStatus(u"listening"_s);
    settle();
    ASSERT_EQ(first.state(), SpeechInputState::listening);
    // The recogniser stops hearing on its own before the two seconds are up: still no failure.
    recognizer().setListening(false);
    clock.advance(5s);
    settle();
    EXPECT_EQ(first.state(), SpeechInputState::listening);
    EXPECT_EQ(first.message(), std::nullopt);
}

TEST_F(SpeechInputServiceTest, AnUnavailableRecogniserIsAskedAgainAtTheNextPress)
{
    press(first);
    recognizer().answer(false);
    settle();
    EXPECT_EQ(first.state(), SpeechInputState::idle);
    EXPECT_EQ(first.message(), unavailable);
    EXPECT_TRUE(first.started->done());

    // Meanwhile the microphone was allowed.
    press(first);
    EXPECT_EQ(first.message(), std::nullopt);
    recognizer().answer(true);
    settle();
    recognizer().answer();
    recognizer().sendStatus(u"listening"_s);
    settle();
    EXPECT_EQ(first.state(), SpeechInputState::listening);
    EXPECT_EQ(recognizer().operations(), (Ops {Op::initialize, Op::initialize, Op::listen}));

    // Once available it is not asked again; the running listen is cancelled first.
    first.session->cancel();
    press(first);
    answerWaiting();
    EXPECT_EQ(recognizer().operations(),
              (Ops {Op::initialize, Op::initialize, Op::listen, Op::cancel, Op::listen}));
}

TEST_F(SpeechInputServiceTest, EveryFailureEndsIdleWithTheTextOfWhatWasReached)
{
    struct Case
    {
        const char *name;
        /// Played from a press of `first`, before the recogniser had ever been available.
        std::function<void()> play;
        QString message;
    };
    const std::vector<Case> cases = {
        {"initialize answers no", [&] { recognizer().answer(false); }, unavailable},
        {"initialize fails", [&] { recognizer().fail(); }, unavailable},
        {"listen fails",
         [&] {
             recognizer().answer(true);
             settle();
             recognizer().fail();
         },
         couldNotContinue},
        {"an error while listen runs",
         [&] {
             recognizer().answer(true);
             settle();
             recognizer().sendError();
             recognizer().answer();
         },
         couldNotContinue},
        {"an error while listening",
         [&] {
             answerWaiting();
             recognizer().sendStatus(u"listening"_s);
             settle();
             recognizer().sendError();
         },
         couldNotContinue},
        {"stop fails",
         [&] {
             answerWaiting();
             recognizer().sendStatus(u"listening"_s);
             settle();
             pressStop(first);
             recognizer().fail();
         },
         couldNotContinue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        press(first);
        c.play();
        settle();
        EXPECT_EQ(first.state(), SpeechInputState::idle);
        EXPECT_EQ(first.message(), c.message);
        EXPECT_TRUE(first.started->done());
        // The failure gave the recogniser up: nothing it sends now changes the session.
        recognizer().answerAll();
        recognizer().sendStatus(u"listening"_s);
        recognizer().sendWords(u"Paracetamol"_s);
        EXPECT_EQ(first.state(), SpeechInputState::idle);
        EXPECT_EQ(first.message(), c.message);
        EXPECT_TRUE(first.words.isEmpty());
    }
}

TEST_F(SpeechInputServiceTest, ASecondSessionTakesTheRecogniserOver)
{
    listen(first);
    recognizer().sendWords(u"Amox"_s);
    press(second);
    // The first loses the recogniser at once, quietly, and hears nothing more.
    EXPECT_EQ(first.state(), SpeechInputState::idle);
    EXPECT_EQ(first.message(), std::nullopt);
    EXPECT_EQ(second.state(), SpeechInputState::starting);
    recognizer().sendWords(u"Amoxicillin"_s);
    EXPECT_EQ(first.words, QStringList {u"Amox"_s});
    EXPECT_TRUE(second.words.isEmpty());

    // The first's listen is cancelled before the second's begins; no initialise again.
    answerWaiting();
    EXPECT_EQ(recognizer().operations(),
              (Ops {Op::initialize, Op::listen, Op::cancel, Op::listen}));
    recognizer().sendStatus(u"listening"_s);
    recognizer().sendWords(u"Azithromycin"_s);
    settle();
    EXPECT_EQ(second.state(), SpeechInputState::listening);
    EXPECT_EQ(second.words, QStringList {u"Azithromycin"_s});
    EXPECT_EQ(first.words, QStringList {u"Amox"_s});
    EXPECT_EQ(first.state(), SpeechInputState::idle);
}

TEST_F(SpeechInputServiceTest, AStartThatWasOvertakenEndsWithoutListening)
{
    press(first);
    ASSERT_EQ(recognizer().waiting(), Op::initialize);
    // The second press comes while the first's initialise is still out.
    press(second);
    EXPECT_EQ(first.state(), SpeechInputState::idle);
    recognizer().answer(true);
    settle();
    EXPECT_TRUE(first.started->done());
    EXPECT_EQ(recognizer().waiting(), Op::listen);
    answerWaiting();
    recognizer().sendStatus(u"listening"_s);
    settle();
    EXPECT_EQ(recognizer().operations(), (Ops {Op::initialize, Op::listen}));
    EXPECT_EQ(second.state(), SpeechInputState::listening);
    EXPECT_EQ(first.state(), SpeechInputState::idle);
    EXPECT_EQ(first.message(), std::nullopt);
}

TEST_F(SpeechInputServiceTest, WhatTheRecogniserSendsForAFormerOwnerChangesNothing)
{
    struct Event
    {
        const char *name;
        std::function<void()> send;
    };
    const std::vector<Event> events = {
        {"words", [&] { recognizer().sendWords(u"Cetirizine"_s, true); }},
        {"\"listening\"", [&] { recognizer().sendStatus(u"listening"_s); }},
        {"\"done\"", [&] { recognizer().sendStatus(u"done"_s); }},
        {"\"notListening\"", [&] { recognizer().sendStatus(u"notListening"_s); }},
        {"an error", [&] { recognizer().sendError(); }},
    };
    struct Ending
    {
        const char *name;
        std::function<void()> end;
        /// Where `first` stands afterwards.
        SpeechInputState state;
    };
    const std::vector<Ending> endings = {
        {"cancelled", [&] { first.session->cancel(); }, SpeechInputState::idle},
        {"disposed", [&] { first.session->dispose(); }, SpeechInputState::listening},
        {"overtaken", [&] { press(second); }, SpeechInputState::idle},
    };
    for (const Ending &ending : endings) {
        for (const Event &event : events) {
            SCOPED_TRACE(std::string(ending.name) + ", then " + event.name);
            renew();
            listen(first);
            ending.end();
            settle();
            const QStringList words = first.words;
            int changes = 0;
            QObject::connect(first.session.get(), &SpeechInputSession::changed, first.session.get(),
                             [&changes] { ++changes; });
            event.send();
            settle();
            EXPECT_EQ(first.state(), ending.state);
            EXPECT_EQ(first.message(), std::nullopt);
            EXPECT_EQ(first.words, words);
            EXPECT_EQ(changes, 0);
        }
    }
}

TEST_F(SpeechInputServiceTest, DoneKeepsTheOwnerWhoseNextStartCancelsTheListenFirst)
{
    listen(first);
    recognizer().sendWords(u"Metformin"_s, true);
    recognizer().sendStatus(u"done"_s);
    settle();
    EXPECT_EQ(first.state(), SpeechInputState::idle);
    EXPECT_EQ(first.message(), std::nullopt);
    // Still the owner: a late error of the same listen is still its failure.
    recognizer().sendError();
    EXPECT_EQ(first.message(), couldNotContinue);

    renew();
    listen(first);
    recognizer().sendStatus(u"done"_s);
    settle();
    press(first);
    EXPECT_EQ(recognizer().waiting(), Op::cancel);
    answerWaiting();
    EXPECT_EQ(recognizer().operations(),
              (Ops {Op::initialize, Op::listen, Op::cancel, Op::listen}));
}

TEST_F(SpeechInputServiceTest, AFailedOperationLeavesTheQueueToTheNext)
{
    // A release's cancel fails: nobody is told, and the next start still runs, cancelling
    // first the listen that may still be running.
    listen(first);
    first.session->cancel();
    EXPECT_EQ(first.state(), SpeechInputState::idle);
    ASSERT_EQ(recognizer().waiting(), Op::cancel);
    recognizer().fail();
    settle();
    EXPECT_EQ(first.message(), std::nullopt);
    press(second);
    answerWaiting();
    recognizer().sendStatus(u"listening"_s);
    settle();
    EXPECT_EQ(second.state(), SpeechInputState::listening);
    EXPECT_EQ(recognizer().operations(),
              (Ops {Op::initialize, Op::listen, Op::cancel, Op::cancel, Op::listen}));

    // A failed stop is the stopping session's failure; the queue goes on.
    pressStop(second);
    recognizer().fail();
    settle();
    EXPECT_EQ(second.message(), couldNotContinue);
    EXPECT_TRUE(second.stopped->done());
    answerWaiting();
    listen(second);
    EXPECT_EQ(second.message(), std::nullopt);
}

TEST_F(SpeechInputServiceTest, DisposingReleasesTheRecogniserAndDropsTheWords)
{
    listen(first);
    int changes = 0;
    QObject::connect(first.session.get(), &SpeechInputSession::changed, first.session.get(),
                     [&changes] { ++changes; });
    first.session->dispose();
    EXPECT_TRUE(first.session->isDisposed());
    EXPECT_EQ(recognizer().waiting(), Op::cancel);
    recognizer().sendWords(u"Amlodipine"_s);
    answerWaiting();
    EXPECT_TRUE(first.words.isEmpty());
    // A disposed session never changes again, whatever is asked of it.
    first.session->cancel();
    const auto start = startTask(first.session->start([](const QString &) {}));
    settle();
    EXPECT_TRUE(start->done());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(recognizer().operations(), (Ops {Op::initialize, Op::listen, Op::cancel}));

    // The recogniser is free for the next session, with nothing left to cancel.
    listen(second);
    EXPECT_EQ(recognizer().operations(),
              (Ops {Op::initialize, Op::listen, Op::cancel, Op::listen}));

    // A session that is disposed while its start waits never listens.
    renew();
    press(first);
    first.session.reset();
    answerWaiting();
    EXPECT_EQ(recognizer().operations(), (Ops {Op::initialize}));
}

TEST_F(SpeechInputServiceTest, PressesOnTwoFieldsNeverRunTwoRecogniserCallsAtOnce)
{
    // The doctor goes back and forth between two fields while the recogniser is slow; every
    // call waits for the one before (the recogniser fails the test on an overlap).
    for (int round = 0; round < 4; ++round) {
        press(first);
        press(second);
        first.session->cancel();
        press(first);
        if (recognizer().waiting())
            recognizer().answer(true);
        settle();
    }
    answerWaiting();
    recognizer().sendStatus(u"listening"_s);
    settle();
    EXPECT_EQ(first.state(), SpeechInputState::listening);
    EXPECT_EQ(second.state(), SpeechInputState::idle);
    EXPECT_EQ(recognizer().overlaps(), 0);
    EXPECT_EQ(recognizer().operations().back(), Op::listen);
}

TEST_F(SpeechInputServiceTest, TheProgramsServiceIsTheOneConfiguredWhileItLives)
{
    // Made on first use over the process's recogniser, which nobody set here: unavailable.
    SpeechInputService &made = SpeechInputService::shared();
    EXPECT_EQ(&SpeechInputService::shared(), &made);
    Control control;
    control.session = made.createSession();
    press(control);
    ASSERT_TRUE(test::waitUntil([&] { return control.started->done(); }));
    EXPECT_EQ(control.message(), unavailable);
    control.session.reset();

    {
        SpeechInputService own(recognizer(), clock);
        SpeechInputService::configure(&own);
        EXPECT_EQ(&SpeechInputService::shared(), &own);
    }
    // A configured service that goes leaves no dangling one behind.
    EXPECT_EQ(&SpeechInputService::shared(), &made);
}

} // namespace
} // namespace parvelo::speech_input_service_test
