// The dictation microphone inside a text field, offscreen, over a recogniser the test plays by
// hand: what it shows in each state, the failure announced once, the moments that cancel a
// dictation, and the words that replace the field's text.

#include "ui/consultation/speech_input_button.h"

#include "services/consultation/speech_input_service.h"
#include "services/consultation/speech_input_session.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/speech/scripted_speech_recognizer.h"
#include "ui/theme/palette.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo::speech_input_button_test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedSpeechRecognizer;
using Op = ScriptedSpeechRecognizer::Operation;

const QString unavailable = u"Voice input is unavailable. Check microphone permission and speech "
                            u"recognition in device settings, or type the medicine name."_s;
const QString couldNotContinue
    = u"Voice input could not continue. Try again or type the medicine name."_s;

/// The colour of the microphone's fully inked pixels, none when they differ or there are none,
/// and whether the middle of its capsule is inked (filled) or empty (outlined).
struct Drawn
{
    std::optional<QRgb> ink;
    bool filled = false;
};

Drawn drawn(const QToolButton *microphone)
{
    // At a size the icon holds, so that no scaling blends the edges into the ink.
    const QImage image
        = microphone->icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    Drawn result;
    bool mixed = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            if (result.ink && *result.ink != (pixel | 0xff000000))
                mixed = true;
            result.ink = pixel | 0xff000000;
        }
    }
    if (mixed)
        result.ink.reset();
    // The capsule's middle, a third of the way down the sign.
    result.filled = qAlpha(image.pixel(image.width() / 2, image.height() * 17 / 48)) == 255;
    return result;
}

class SpeechInputButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setSnackBarTimers(&clock);
        scripted = std::make_unique<ScriptedSpeechRecognizer>();
        service = std::make_unique<SpeechInputService>(*scripted, clock);
        window = std::make_unique<QWidget>();
        window->resize(480, 160);
        auto *column = new QVBoxLayout(window.get());
        field = new QLineEdit;
        field->setObjectName(u"field"_s);
        column->addWidget(field);
        // Made before the next field, as in a form: the next in the keyboard's order.
        button = new SpeechInputButton(field, *service, field);
        other = new QLineEdit;
        other->setObjectName(u"other"_s);
        column->addWidget(other);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
    }

    void TearDown() override
    {
        window.reset();
        scripted->answerAll();
        EXPECT_EQ(scripted->overlaps(), 0);
        service.reset();
        scripted.reset();
        setSnackBarTimers(nullptr);
    }

    void press()
    {
        button->microphone()->click();
        settle();
    }

    /// Answers the waiting recogniser calls well until `operation` waits (or none does).
    void answerUntil(std::optional<Op> operation)
    {
        while (scripted->waiting() && scripted->waiting() != operation) {
            scripted->answer(true);
            settle();
        }
    }

    void listen()
    {
        press();
        answerUntil(std::nullopt);
        scripted->sendStatus(u"listening"_s);
        settle();
        ASSERT_EQ(button->session().state(), SpeechInputState::listening);
    }

    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    }

    ManualClock clock;
    /// Made anew for each case: a recogniser that was never available, and its service.
    std::unique_ptr<ScriptedSpeechRecognizer> scripted;
    std::unique_ptr<SpeechInputService> service;
    std::unique_ptr<QWidget> window;
    QLineEdit *field = nullptr;
    QLineEdit *other = nullptr;
    SpeechInputButton *button = nullptr;
};

TEST_F(SpeechInputButtonTest, ShowsTheSessionsStateAndMessage)
{
    struct Case
    {
        const char *name;
        /// Brings the button from a fresh recogniser to the state of the case.
        std::function<void()> arrange;
        SpeechInputState state;
        std::optional<QString> message;
        /// The spinner in place of the microphone.
        bool busy;
        ColourRole ink;
        bool filled;
        QString tooltip;
    };
    const std::vector<Case> cases = {
        {"ready", [] {}, SpeechInputState::idle, std::nullopt, false, ColourRole::Accent, false,
         u"Speak medicine name"_s},
        {"starting", [&] { press(); }, SpeechInputState::starting, std::nullopt, true,
         ColourRole::Accent, false, u"Preparing voice input"_s},
        {"listening", [&] { listen(); }, SpeechInputState::listening, std::nullopt, false,
         ColourRole::Danger, true, u"Listening… Tap to stop"_s},
        {"stopping",
         [&] {
             listen();
             press();
         },
         SpeechInputState::stopping, std::nullopt, true, ColourRole::Danger, true,
         u"Preparing voice input"_s},
        {"stopped",
         [&] {
             listen();
             press();
             answerUntil(std::nullopt);
         },
         SpeechInputState::idle, std::nullopt, false, ColourRole::Accent, false,
         u"Speak medicine name"_s},
        {"unavailable",
         [&] {
             press();
             scripted->answer(false);
         },
         SpeechInputState::idle, unavailable, false, ColourRole::Attention, false, unavailable},
        {"lost while listening",
         [&] {
             listen();
             scripted->sendError();
         },
         SpeechInputState::idle, couldNotContinue, false, ColourRole::Attention, false,
         couldNotContinue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange();
        settle();
        ASSERT_EQ(button->session().state(), c.state);
        EXPECT_EQ(button->session().message(), c.message);
        EXPECT_EQ(button->spinner()->isVisible(), c.busy);
        EXPECT_EQ(button->microphone()->isVisible(), !c.busy);
        EXPECT_EQ(button->isEnabled(), !c.busy);
        EXPECT_EQ(button->toolTip(), c.tooltip);
        EXPECT_EQ(button->microphone()->toolTip(), c.tooltip);
        if (c.busy) {
            EXPECT_EQ(button->spinner()->size(), QSize(20, 20));
            // Pressing does nothing while a start or stop is on its way.
            const std::size_t asked = scripted->calls().size();
            press();
            EXPECT_EQ(button->session().state(), c.state);
            EXPECT_EQ(scripted->calls().size(), asked);
            continue;
        }
        EXPECT_EQ(button->microphone()->iconSize(), QSize(28, 28));
        EXPECT_EQ(button->ink(), c.ink);
        EXPECT_EQ(button->filled(), c.filled);
        const Drawn look = drawn(button->microphone());
        EXPECT_EQ(look.ink, paletteColour(c.ink).rgb());
        EXPECT_EQ(look.filled, c.filled);
    }
}

TEST_F(SpeechInputButtonTest, AFailureIsAnnouncedOncePerFailure)
{
    press();
    scripted->answer(false);
    settle();
    SnackBar *bar = SnackBar::current(window.get());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), unavailable);
    EXPECT_EQ(bar->kind(), SnackBarKind::Error);
    bar->setProperty("announced", true);

    // The session tells of a change that leaves the message as it was: no second snack bar.
    Q_EMIT button->session().changed();
    settle();
    ASSERT_TRUE(SnackBar::current(window.get()));
    EXPECT_TRUE(SnackBar::current(window.get())->property("announced").toBool());

    // The next press clears the message; its failure is a new one, announced again.
    press();
    EXPECT_EQ(button->toolTip(), u"Preparing voice input"_s);
    scripted->answer(false);
    settle();
    ASSERT_TRUE(SnackBar::current(window.get()));
    EXPECT_FALSE(SnackBar::current(window.get())->property("announced").toBool());
    EXPECT_EQ(snackBarText(), unavailable);
    EXPECT_EQ(button->toolTip(), unavailable);
}

TEST_F(SpeechInputButtonTest, PuttingTheWindowAwayCancelsButLeavingItForAnotherDoesNot)
{
    struct Case
    {
        const char *name;
        std::function<void()> happen;
        bool cancels;
    };
    const auto becomes = [](Qt::ApplicationState state) {
        return [state] { Q_EMIT qGuiApp->applicationStateChanged(state); };
    };
    const std::vector<Case> cases = {
        {"the application inactive", becomes(Qt::ApplicationInactive), false},
        {"the application active again", becomes(Qt::ApplicationActive), false},
        {"the application hidden", becomes(Qt::ApplicationHidden), true},
        {"the application suspended", becomes(Qt::ApplicationSuspended), true},
        {"the window minimised", [&] { window->showMinimized(); }, true},
        {"the window hidden", [&] { window->hide(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        listen();
        const std::size_t asked = scripted->calls().size();
        c.happen();
        settle();
        EXPECT_EQ(button->session().state(),
                  c.cancels ? SpeechInputState::idle : SpeechInputState::listening);
        EXPECT_EQ(button->session().message(), std::nullopt);
        EXPECT_EQ(scripted->waiting(), c.cancels ? std::optional<Op>(Op::cancel) : std::nullopt);
        EXPECT_EQ(scripted->calls().size(), asked + (c.cancels ? 1 : 0));
        // Words of a cancelled dictation never reach the field.
        scripted->sendWords(u"Paracetamol"_s);
        EXPECT_EQ(field->text(), c.cancels ? QString() : u"Paracetamol"_s);
    }
}

TEST_F(SpeechInputButtonTest, WordsReplaceTheFieldsTextWithTheCursorAtTheEnd)
{
    field->setText(u"Amoxi"_s);
    field->setSelection(0, 3);
    listen();
    for (const QString &words : {u"Panto"_s, u"Pantoprazole"_s, u"Pantoprazole Domperidone"_s}) {
        SCOPED_TRACE(words.toStdString());
        scripted->sendWords(words);
        EXPECT_EQ(field->text(), words);
        EXPECT_EQ(field->cursorPosition(), words.size());
        EXPECT_FALSE(field->hasSelectedText());
    }
    EXPECT_EQ(other->text(), QString());

    // A second press stops; the final words still land.
    press();
    EXPECT_EQ(scripted->waiting(), Op::stop);
    answerUntil(std::nullopt);
    scripted->sendWords(u"Pantoprazole"_s, true);
    EXPECT_EQ(field->text(), u"Pantoprazole"_s);
    EXPECT_EQ(button->session().state(), SpeechInputState::idle);
}

TEST_F(SpeechInputButtonTest, APressFromTheKeyboardLeavesTheKeysInTheField)
{
    button->microphone()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->microphone()->hasFocus());
    QTest::keyClick(button->microphone(), Qt::Key_Space);
    settle();
    EXPECT_EQ(button->session().state(), SpeechInputState::starting);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, u"Para"_s);
    EXPECT_EQ(field->text(), u"Para"_s);
}

TEST_F(SpeechInputButtonTest, AnotherFieldCancelsTheDictation)
{
    listen();
    button->setController(field);
    EXPECT_EQ(button->session().state(), SpeechInputState::listening);
    EXPECT_EQ(scripted->waiting(), std::nullopt);

    button->setController(other);
    EXPECT_EQ(button->controller(), other);
    EXPECT_EQ(button->session().state(), SpeechInputState::idle);
    EXPECT_EQ(scripted->waiting(), Op::cancel);
    scripted->sendWords(u"Cetirizine"_s);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(other->text(), QString());

    // The next dictation fills the new field.
    listen();
    scripted->sendWords(u"Cetirizine"_s);
    EXPECT_EQ(other->text(), u"Cetirizine"_s);
    EXPECT_EQ(field->text(), QString());
}

TEST_F(SpeechInputButtonTest, SitsInsideItsFieldAndIsDisabledWithIt)
{
    const QRect inside = button->geometry();
    EXPECT_TRUE(field->rect().contains(inside)) << inside.x() << "," << inside.y();
    EXPECT_LT(inside.left(), 8);
    // The text starts after the microphone: the cursor of an empty field stands there.
    EXPECT_GT(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), inside.right());

    field->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    press();
    EXPECT_TRUE(scripted->calls().empty());
    field->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    press();
    EXPECT_EQ(scripted->waiting(), Op::initialize);
}

TEST_F(SpeechInputButtonTest, AButtonThatGoesTakesItsDictationAlong)
{
    listen();
    delete button;
    button = nullptr;
    EXPECT_EQ(scripted->waiting(), Op::cancel);
    scripted->sendWords(u"Azithromycin"_s);
    scripted->sendStatus(u"done"_s);
    settle();
    EXPECT_EQ(field->text(), QString());
}

} // namespace
} // namespace parvelo::speech_input_button_test
