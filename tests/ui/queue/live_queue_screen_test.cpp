/*
 * Drives the live queue console through its buttons, rows and card, then compares four things:
 * what it shows, what the store holds, what was asked to be spoken and what the snack bar says.
 * Tests seed queue and token documents before opening the console, because the console follows the
 * store by snapshots; a later write is how a test plays another counter or the back end. Results
 * arrive asynchronously, so a wait for a visible effect comes before the checks, and settle()
 * comes before checking that nothing happened. A press is accepted only while the console is not
 * busy, hence the waits for a button to be enabled before it is pressed again.
 */
#include "ui/queue/live_queue_screen.h"

#include "models/queue/console/queue_contact_links.h"
#include "services/queue/queue_transition_service.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/live_queue_world.h"
#include "ui/queue/pending_booking_requests.h"
#include "ui/queue/queue_token_row_delegate.h"
#include "ui/theme/palette.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace parvelo::live_queue_screen_test {
namespace {

using namespace test;

// The answer to a token call refused because the queue moved on. A refused pause has a different
// text, so the two cannot be swapped in the checks.
const QString kQueueChanged = u"Queue changed or this action is no longer available. Review the "
                              u"latest queue and try again."_s;
// The whole sentence expected for token 3 of putThreeTokens(). An emergency is called by name and
// without its number, unlike the ordinary sentence checked in ARecallSpeaksTheRecalledToken.
const QString kEmergencyCall
    = u"इमरजेंसी केस, गीता जी को, डॉक्टर Asha जी तक पहुंचने के लिये तत्काल प्रवेश दिया जाये।"_s;

// Adds the shared seed, a second counter and a check of the card to the world that holds the
// store, the console and the recorded speech.
class LiveQueueScreenTest : public LiveQueueWorld
{
protected:
    /// A walk-in, a VIP and an emergency token, issued in that order.
    void putThreeTokens()
    {
        // Only the count is given: the queue then starts active, with no current token and at
        // revision 0, so the first successful call leaves revision 1.
        putQueue({{u"totalIssued"_s, 3}});
        putToken(1, u"रमेश"_s);
        putToken(2, u"सीता"_s, {{u"isVip"_s, true}});
        putToken(3, u"गीता"_s, {{u"isEmergency"_s, true}});
    }

    // Moves the queue in the store behind the console's back. The console hears of these moves
    // through its snapshots, whereas writes made through otherAdmin stay unknown to it for the
    // moment.
    QueueTransitionService otherCounter() { return QueueTransitionService(*admin, clock); }

    // True once the card is up with this name. Both halves count, since a label's text can be read
    // while the card is hidden.
    bool cardShows(const QString &name)
    {
        return card()->isVisibleTo(console) && label(u"currentTokenName"_s) == name;
    }

    /// Skips the test's speech checks while this build has only the stand-in session.
    bool speaks() { return announcementSessionSpeaks(clock); }
};

// The expected order 3, 2, 1 is emergency, VIP, walk-in: the reverse of the order of issue, so a
// list sorted merely by number would fail.
TEST_F(LiveQueueScreenTest, WalkInVipAndEmergencyWaitInCallingOrderUnderReady)
{
    putThreeTokens();
    openAsOwner(u"Clinic"_s);
    ASSERT_EQ(console->pageState(), u"console"_s);
    EXPECT_TRUE(shows(u"liveQueueIdleCard"_s));
    EXPECT_FALSE(card()->isVisibleTo(console));
    EXPECT_EQ(label(u"liveQueueIdleStatus"_s), u"Ready"_s);
    // The line under the status is for an empty queue ("No waiting patients."); with three waiting
    // it stays hidden.
    EXPECT_FALSE(shows(u"liveQueueIdleLine"_s));
    EXPECT_EQ(rowNumbers(), (QList<qint64> {3, 2, 1}));
    EXPECT_EQ(label(u"liveQueueRowsHeading"_s), u"Upcoming Patients"_s);
    ASSERT_TRUE(shows(u"liveQueueCallNext"_s));
    EXPECT_EQ(button(u"liveQueueCallNext"_s)->text(), u"Call Next Patient"_s);
    EXPECT_TRUE(button(u"liveQueueCallNext"_s)->isEnabled());
    // The keyboard starts on a control that changes nothing by itself.
    EXPECT_EQ(QApplication::focusWidget(), button(u"liveQueueWalkIn"_s));
}

TEST_F(LiveQueueScreenTest, WithAPatientCurrentTheKeyboardStartsAwayFromCompleteAndNext)
{
    // Seeded as if token 3 had been called already, so the card is there on opening and no press
    // has moved the focus before it is checked.
    putQueue({{u"totalIssued"_s, 3}, {u"currentToken"_s, 3}, {u"transitionRevision"_s, 1}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s, {{u"isVip"_s, true}});
    putToken(3, u"गीता"_s, {{u"isEmergency"_s, true}});
    openAsOwner(u"Clinic"_s);
    ASSERT_TRUE(waitUntil([&] { return cardShows(u"गीता"_s); }));
    // Gives a focus change that comes after the card appears the time to happen; checked too
    // early, the test could pass wrongly.
    settle();
    // One stray Enter on "Complete" or "Next" would end this patient with no undo.
    EXPECT_EQ(QApplication::focusWidget(), button(u"liveQueueWalkIn"_s));
    EXPECT_FALSE(card()->mainControl()->hasFocus());
}

// Starts at revision 0. The call takes it to 1 with token 3 current, and the presses on "Next"
// must take it to 2 with token 2 current. A second move would show as revision 3 and token 1.
TEST_F(LiveQueueScreenTest, CallNextServesTheEmergencyFirstAndNextTwiceMovesOnce)
{
    putThreeTokens();
    openAsOwner(u"Clinic"_s);
    button(u"liveQueueCallNext"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return cardShows(u"गीता"_s); }));
    EXPECT_EQ(label(u"currentTokenNumber"_s), u"🚨"_s);
    EXPECT_EQ(label(u"currentTokenBadge"_s), u"EMERGENCY"_s);
    EXPECT_EQ(fill(u"currentTokenNumber"_s), paletteColour(ColourRole::QueueEmergency));
    EXPECT_EQ(fill(u"currentTokenBadge"_s), paletteColour(ColourRole::QueueEmergency));
    EXPECT_EQ(storedQueue()[u"currentToken"], Value(3));
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(1));
    // The called token has left the rows for the card, so just the VIP and the walk-in remain.
    EXPECT_EQ(rowNumbers(), (QList<qint64> {2, 1}));

    // Two presses before the first one's transaction ends: one transition.
    QPushButton *next = card()->button(CurrentTokenCard::Action::next);
    // The new token can show before the console has finished its own call. QPushButton::click()
    // does nothing on a disabled button, so pressing too early would test nothing.
    ASSERT_TRUE(waitUntil([&] { return next->isEnabled(); }));
    EXPECT_EQ(next->text(), u"Next"_s);
    next->click();
    next->click();
    // A third press, by keyboard. It is sent straight to the button, so it does not depend on
    // where the focus is or on the window being active.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(next, &enter);
    ASSERT_TRUE(waitUntil([&] { return cardShows(u"सीता"_s) && !console->queueBusy(); }));
    // The wait above ends with the first move; this leaves time for a wrongly started second one
    // to reach the store.
    settle();
    EXPECT_EQ(storedQueue()[u"currentToken"], Value(2));
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(2));
    // "Next" also closes the token it leaves: the emergency is completed, not returned to the
    // rows.
    EXPECT_EQ(stored(TokenSchema::path(queueId, 3))[u"status"], Value(u"completed"_s));
    EXPECT_EQ(snackBarText(), QString());
    // The card's marks take the next token's kind on the same labels.
    EXPECT_EQ(label(u"currentTokenBadge"_s), u"VIP"_s);
    EXPECT_EQ(fill(u"currentTokenNumber"_s), paletteColour(ColourRole::QueueVip));
    EXPECT_EQ(fill(u"currentTokenBadge"_s), paletteColour(ColourRole::QueueVip));
}

TEST_F(LiveQueueScreenTest, CallNextSpeaksTheNewTokenOnce)
{
    if (!speaks())
        GTEST_SKIP() << "the announcement session is still the stand-in that speaks nothing";
    putThreeTokens();
    openAsOwner(u"Clinic"_s);
    button(u"liveQueueCallNext"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return spoken->plays == 1; }));
    // Comparing the whole list checks the wording and also that speech was asked for exactly once.
    EXPECT_EQ(spoken->texts, QStringList {kEmergencyCall});
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LiveQueueScreenTest, AFailedVoiceLeavesTheQueueMovedAndSaysSo)
{
    if (!speaks())
        GTEST_SKIP() << "the announcement session is still the stand-in that speaks nothing";
    putThreeTokens();
    openAsOwner(u"Clinic"_s);
    // An empty reply from the speech service fails the call but not the move.
    spoken->hold = Completion<>();
    button(u"liveQueueCallNext"_s)->click();
    // The speech must have been asked for before it is failed, so that the failure meets a call
    // under way, after the queue has moved.
    ASSERT_TRUE(waitUntil([&] { return spoken->texts.size() == 1; }));
    spoken->hold->fail(std::make_exception_ptr(StateError(u"Voice service unavailable"_s)));
    ASSERT_TRUE(waitUntil([&] {
        return snackBarText()
            == u"Token updated. Voice announcement is unavailable; call the patient manually."_s;
    }));
    // The move is kept although the voice failed; undoing it would put a patient back who has
    // already been called.
    EXPECT_EQ(storedQueue()[u"currentToken"], Value(3));
    EXPECT_EQ(spoken->plays, 0);
}

// Follows two moves and one new token made elsewhere. The console has to redraw for each, yet a
// call belongs to the counter that made it, so nothing is asked of the speech here.
TEST_F(LiveQueueScreenTest, MovesAtAnotherCounterAppearByThemselvesAndAreNotSpokenHere)
{
    putQueue({{u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s);
    openAsOwner(u"Clinic"_s);
    EXPECT_EQ(rowNumbers(), (QList<qint64> {1, 2}));

    // The two numbers are the current token and the revision the caller believes in. From 0 and 0
    // this gives token 1 at revision 1, which is why the skip below passes 1 and 1 and ends at
    // token 2, revision 2.
    ASSERT_TRUE(runTask(otherCounter().apply(QueueAction::next, u"Staff"_s, 0, 0, queueId)).ok);
    ASSERT_TRUE(waitUntil([&] { return cardShows(u"रमेश"_s); }));
    EXPECT_EQ(rowNumbers(), (QList<qint64> {2}));

    ASSERT_TRUE(runTask(otherCounter().apply(QueueAction::skip, u"Staff"_s, 1, 1, queueId)).ok);
    ASSERT_TRUE(waitUntil([&] { return cardShows(u"सीता"_s); }));
    // A skipped token goes back to the rows, so that it can still be recalled, completed or
    // cancelled.
    EXPECT_EQ(rowNumbers(), (QList<qint64> {1}));
    EXPECT_EQ(list()->rows()->tokenAt(0).toValue()[u"status"], Value(u"skipped"_s));

    putToken(3, u"गीता"_s);
    putQueue({{u"totalIssued"_s, 3}, {u"currentToken"_s, 2}, {u"transitionRevision"_s, 2}});
    // Token 3 is waiting and token 1 was skipped, so the waiting one stands first despite its
    // higher number.
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {3, 1}; }));
    // Silence has no event to wait for; settling first gives a wrong announcement its chance to be
    // recorded.
    settle();
    EXPECT_TRUE(spoken->texts.isEmpty());
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LiveQueueScreenTest, APressOnAStaleQueueSaysSoAndSpeaksNothing)
{
    putQueue({{u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s);
    openAsOwner(u"Clinic"_s);

    // Another counter calls token 1; this console has not heard of it yet.
    QueueTransitionService unseen(*otherAdmin, clock);
    // Moves the stored queue to token 1 at revision 1 while the console still believes in token 0
    // at revision 0. The press below is then judged against the stored revision and refused.
    ASSERT_TRUE(runTask(unseen.apply(QueueAction::next, u"Staff"_s, 0, 0, queueId)).ok);
    button(u"liveQueueCallNext"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == kQueueChanged; }));
    // Revision 1 is the other counter's move. Had this press gone through as well, it would be 2.
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(1));
    EXPECT_EQ(storedQueue()[u"currentToken"], Value(1));
    // A refusal must release the queue again, or the console could make no further move.
    EXPECT_FALSE(console->queueBusy());
    EXPECT_TRUE(button(u"liveQueueCallNext"_s)->isEnabled());
    settle();
    EXPECT_TRUE(spoken->texts.isEmpty());
}

TEST_F(LiveQueueScreenTest, LeavingDuringACallShowsAndSpeaksNothing)
{
    putThreeTokens();
    openAsOwner(u"Clinic"_s);
    button(u"liveQueueCallNext"_s)->click();
    // Shows that the call is really under way when the page is left; otherwise the rest would
    // prove nothing.
    EXPECT_TRUE(console->queueBusy());
    gate->navigator()->pop();
    // Waits until the console object itself is destroyed, not just until its page is left, so the
    // call's end comes after there is anything to show it on.
    ASSERT_TRUE(waitUntil([&] { return console.isNull(); }));
    settle();
    EXPECT_EQ(snackBarText(), QString());
    EXPECT_TRUE(spoken->texts.isEmpty());
    EXPECT_EQ(spoken->plays, 0);
}

// A token is known by its tokenNumber field, not by its document id: the documents at 3, 4, 5 and
// 6 have sound ids, but hold text, zero, a fraction and text again in the field.
TEST_F(LiveQueueScreenTest, TokensWithoutAValidNumberAreNeitherListedNorCalled)
{
    putQueue({{u"totalIssued"_s, 5}});
    putToken(2, u"रमेश"_s);
    write(TokenSchema::path(queueId, 3), token(3, u"Text"_s, {{u"tokenNumber"_s, u"3"_s}}));
    write(TokenSchema::path(queueId, 4), token(4, u"Zero"_s, {{u"tokenNumber"_s, 0}}));
    write(TokenSchema::path(queueId, 5), token(5, u"Half"_s, {{u"tokenNumber"_s, 1.5}}));
    // The skipped one is here because skipped tokens are listed too; a check made only on waiting
    // tokens would let it through.
    write(TokenSchema::path(queueId, 6),
          token(6, u"Skipped text"_s, {{u"tokenNumber"_s, u"x"_s}, {u"status"_s, u"skipped"_s}}));
    openAsOwner(u"Clinic"_s);
    // Only token 2 has a whole number above zero.
    EXPECT_EQ(rowNumbers(), (QList<qint64> {2}));
    // The queue refuses to choose among broken waiting tokens; the console says so and moves
    // nothing.
    button(u"liveQueueCallNext"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    EXPECT_EQ(snackBarText(), u"A waiting patient token needs correction. Contact the clinic."_s);
    // Token 2 could have been called, yet the call is refused as a whole: picking it might pass
    // over a broken token that ought to come first.
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(0));
    EXPECT_FALSE(card()->isVisibleTo(console));
}

TEST_F(LiveQueueScreenTest, PauseAndResumeAQueueWithoutAStatus)
{
    // An empty value takes the place of the status putQueue() would otherwise write.
    putQueue({{u"status"_s, Value()}, {u"totalIssued"_s, 1}});
    putToken(1, u"रमेश"_s);
    openAsOwner(u"Clinic"_s);
    QPushButton *toggle = button(u"liveQueuePauseResume"_s);
    // A queue without a status runs.
    EXPECT_EQ(toggle->text(), u"Pause Queue"_s);
    EXPECT_TRUE(shows(u"liveQueueCallNext"_s));
    EXPECT_EQ(label(u"liveQueueIdleStatus"_s), u"Ready"_s);

    toggle->click();
    toggle->click(); // a second press while the first runs is ignored
    ASSERT_TRUE(waitUntil([&] { return toggle->text() == u"Resume Queue"_s; }));
    EXPECT_EQ(storedQueue()[u"status"], Value(u"paused"_s));
    // Pausing counts as a transition as well, from 0 to 1. If the second press had run too, the
    // queue would be at 2.
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(1));
    EXPECT_TRUE(shows(u"liveQueuePausedBanner"_s));
    EXPECT_EQ(label(u"liveQueueIdleStatus"_s), u"Paused"_s);
    EXPECT_FALSE(shows(u"liveQueueCallNext"_s));
    // No new patients are taken in while paused: the walk-in button stays in place but is
    // disabled, whereas the call button is gone.
    EXPECT_FALSE(button(u"liveQueueWalkIn"_s)->isEnabled());

    // The text follows the stored status, which can change before the console's own action has
    // ended. Until the button is enabled a click would be dropped.
    ASSERT_TRUE(waitUntil([&] { return toggle->isEnabled(); }));
    toggle->click();
    ASSERT_TRUE(waitUntil([&] { return toggle->text() == u"Pause Queue"_s; }));
    EXPECT_EQ(storedQueue()[u"status"], Value(u"active"_s));
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LiveQueueScreenTest, APauseOnAStaleQueueSaysTheQueueChanged)
{
    putQueue({{u"totalIssued"_s, 1}});
    putToken(1, u"रमेश"_s);
    openAsOwner(u"Clinic"_s);
    // Moves the stored revision to 5 while the console still holds 0. The write merges, so the
    // other fields stay and the status can be checked as still "active" at the end.
    runTask(otherAdmin->doc(QueueSchema::path(queueId))
                .set(Value(ValueMap {{u"transitionRevision"_s, 5}}), SetOptions {true}));
    button(u"liveQueuePauseResume"_s)->click();
    ASSERT_TRUE(waitUntil([&] {
        return snackBarText() == u"Queue changed. Review its latest status and try again."_s;
    }));
    EXPECT_EQ(storedQueue()[u"status"], Value(u"active"_s));
    EXPECT_FALSE(console->queueBusy());
}

TEST_F(LiveQueueScreenTest, SkippedRowsAreRecalledCompletedAndCancelledThroughTheirControls)
{
    putQueue({{u"totalIssued"_s, 4}, {u"currentToken"_s, 1}, {u"transitionRevision"_s, 3}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s, {{u"status"_s, u"skipped"_s}, {u"actionBy"_s, u"Staff"_s}});
    putToken(3, u"गीता"_s, {{u"status"_s, u"skipped"_s}});
    putToken(4, u"मीना"_s, {{u"status"_s, u"skipped"_s}});
    openAsOwner(u"Clinic"_s);
    // The current token 1 is on the card, not among the rows; the skipped ones stand in number
    // order.
    EXPECT_EQ(rowNumbers(), (QList<qint64> {2, 3, 4}));

    clickRow(2, QueueRowAction::recall);
    // The store can show the recall before the console has finished it, so both are awaited before
    // the next row is used.
    ASSERT_TRUE(waitUntil([&] {
        return stored(TokenSchema::path(queueId, 2))[u"recalledBy"] == Value(u"Owner"_s)
            && !console->queueBusy();
    }));
    // A recall counts as a transition, from 3 to 4, even though the token stays among the rows: 2
    // is still listed after 3 and 4 have gone.
    EXPECT_EQ(storedQueue()[u"transitionRevision"], Value(4));

    // The controls of the rows wait for the previous action as the main buttons do.
    ASSERT_TRUE(waitUntil([&] { return list()->actionEnabled(3, QueueRowAction::complete); }));
    clickRow(3, QueueRowAction::complete);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {2, 4}; }));
    EXPECT_EQ(stored(TokenSchema::path(queueId, 3))[u"status"], Value(u"completed"_s));

    ASSERT_TRUE(waitUntil([&] { return list()->actionEnabled(4, QueueRowAction::cancel); }));
    clickRow(4, QueueRowAction::cancel);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {2}; }));
    EXPECT_EQ(stored(TokenSchema::path(queueId, 4))[u"status"], Value(u"cancelled"_s));
    // The cancellation records who made it; token 2 above was seeded with "Staff", so this value
    // can only come from the press.
    EXPECT_EQ(stored(TokenSchema::path(queueId, 4))[u"actionBy"], Value(u"Owner"_s));
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LiveQueueScreenTest, ARecallSpeaksTheRecalledToken)
{
    if (!speaks())
        GTEST_SKIP() << "the announcement session is still the stand-in that speaks nothing";
    putQueue({{u"totalIssued"_s, 2}, {u"currentToken"_s, 1}, {u"transitionRevision"_s, 1}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s, {{u"status"_s, u"skipped"_s}});
    openAsOwner(u"Clinic"_s);
    clickRow(2, QueueRowAction::recall);
    ASSERT_TRUE(waitUntil([&] { return spoken->plays == 1; }));
    // The name and number are those of the recalled row, not of token 1, which is still current in
    // the queue.
    EXPECT_EQ(spoken->texts,
              QStringList {u"सुनिए सीता जी, आपका नंबर 2 आ गया है। डॉक्टर Asha जी, से मिलने के लिए "
                           u"अंदर प्रवेश करें।"_s});
}

// Each round asks for speech, holds it, sends the console away in one manner and then lets the
// speech arrive. Whether it plays tells if the call outlived the change: staff working in another
// program still want it heard, but a hidden console must fall silent.
TEST_F(LiveQueueScreenTest, HidingTheWindowStopsACallButLosingTheFocusDoesNot)
{
    if (!speaks())
        GTEST_SKIP() << "the announcement session is still the stand-in that speaks nothing";
    putThreeTokens();
    openAsOwner(u"Clinic"_s);
    QWidget *window = console->window();
    // The program's own states, where the system reports them, and the console's window, which
    // X11 minimises and hides without a word about the program's state.
    const struct
    {
        const char *name;
        // Makes the change. The application states are announced by emitting the signal by hand,
        // which leaves QGuiApplication::applicationState() as it was; the window cases change the
        // real widget.
        std::function<void()> away;
        // How often the held speech plays once released: 1 when the call survives, 0 when it was
        // stopped.
        int plays;
    } cases[] = {
        {"the program loses the focus",
         [] { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive); }, 1},
        {"the program is hidden",
         [] { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden); }, 0},
        {"the program is suspended",
         [] { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationSuspended); }, 0},
        {"the window is minimised", [window] { window->setWindowState(Qt::WindowMinimized); }, 0},
        {"the window is hidden", [window] { window->hide(); }, 0},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Undoes the round before, which may have left the window minimised or hidden or the
        // program announced as suspended; the new call has to start from a console in view.
        window->showNormal();
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        spoken->plays = 0;
        // A new hold for each round, because the last one was completed at the end of its round.
        spoken->hold = Completion<>();
        // The list of texts grows over the rounds, so a new request is recognised by one more
        // entry than before.
        const qsizetype asked = spoken->texts.size();
        // The first round calls the emergency; later rounds recall it, so every round speaks.
        if (!card()->isVisibleTo(console)) {
            button(u"liveQueueCallNext"_s)->click();
        } else {
            // The round before may still be finishing, and a recall pressed while the queue is
            // busy would be ignored.
            ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
            card()->button(CurrentTokenCard::Action::recall)->click();
        }
        ASSERT_TRUE(waitUntil([&] { return spoken->texts.size() == asked + 1; }));
        // Has to fall between the request and its completion: earlier there is no call to stop,
        // later it has already played.
        entry.away();
        spoken->hold->complete();
        settle();
        EXPECT_EQ(spoken->plays, entry.plays);
    }
}

TEST_F(LiveQueueScreenTest, RowsKeepTheScrollPositionAndAHeldControlAcrossSnapshots)
{
    putQueue({{u"totalIssued"_s, 80}});
    for (qint64 number = 1; number <= 80; ++number)
        putToken(number, u"मरीज "_s + QString::number(number));
    openAsOwner(u"Clinic"_s);
    ASSERT_EQ(rowNumbers().size(), 80);
    auto *scroll = part<QScrollArea>(u"liveQueueConsole"_s);
    // Layout takes a turn of the event loop, and a scroll bar clamps values to its range. The
    // column must be long enough before row 40 can be scrolled to.
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 2000; }));
    // The list is laid out at its full height: it never scrolls on its own.
    EXPECT_GE(list()->height(), list()->rows()->rowCount() * 60);
    const QRect held = list()->actionRect(40, QueueRowAction::payments);
    ASSERT_FALSE(held.isEmpty());
    // Row 40 in view, as a row under the mouse is.
    const int scrolled = list()->viewport()->mapTo(scroll->widget(), held.topLeft()).y() - 100;
    // Puts the control 100 pixels below the top edge of the view. The check that follows shows
    // that the value was not clamped.
    scroll->verticalScrollBar()->setValue(scrolled);
    ASSERT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    // Pressed and not yet released: the change below arrives in the middle of a click.
    QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, held.center());
    // Token 39 is the row just above the held one, so any jump in the layout would move the
    // control from under the mouse.
    putToken(39, u"मरीज 39 (बदला)"_s);
    ASSERT_TRUE(waitUntil([&] {
        // Row indexes start at 0, so token 39 is at 38.
        return list()->rows()->tokenAt(38).toValue()[u"customerName"] == Value(u"मरीज 39 (बदला)"_s);
    }));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(list()->actionRect(40, QueueRowAction::payments), held);
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, held.center());
    // Press and release still make one click on the same control, though the rows changed in
    // between.
    EXPECT_EQ(openedPage(), u"भुगतान / बकाया"_s);
    gate->navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return navigatorPage() == console.data(); }));

    // The wheel over the rows and the keyboard on them both move the column.
    const QPoint middle
        = list()->viewport()->mapFrom(scroll->viewport(), scroll->viewport()->rect().center());
    // An angle of -120 is one notch of an ordinary wheel, turned to scroll down.
    QWheelEvent wheel(middle, list()->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event goes to the list, which has nothing of its own to scroll; the column moves only if
    // the list lets the event pass on.
    QCoreApplication::sendEvent(list()->viewport(), &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), scrolled);
    list()->setFocus(Qt::TabFocusReason);
    // Index 79 is token 80, far below the view. Making it current must scroll the outer column, as
    // the list cannot bring it into view by itself.
    list()->setCurrentIndex(list()->rows()->index(79));
    const QRect last = list()->visualRect(list()->rows()->index(79));
    const QPoint lastInColumn = list()->viewport()->mapTo(scroll->widget(), last.center());
    // The middle of the row has to lie between the top and the bottom of the visible part of the
    // column.
    EXPECT_GE(lastInColumn.y(), scroll->verticalScrollBar()->value());
    EXPECT_LE(lastInColumn.y(),
              scroll->verticalScrollBar()->value() + scroll->viewport()->height());
}

TEST_F(LiveQueueScreenTest, ARowThatGrowsPushesTheRowsBelowItDown)
{
    putQueue({{u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s, {{u"customerPhone"_s, u""_s}});
    putToken(2, u"सीता"_s);
    openAsOwner(u"Clinic"_s);
    const int before = list()->visualRect(list()->rows()->index(0)).height();
    // Makes the row taller and also skips the token, so it moves from index 0 to index 1, below
    // the waiting token 2.
    putToken(1, u"रमेश"_s,
             {{u"age"_s, u"34"_s},
              {u"address"_s,
               u"Ward 5, a long address that needs a second line to be read in "
               u"full on a narrow counter screen"_s},
              {u"status"_s, u"skipped"_s},
              {u"actionBy"_s, u"Staff"_s}});
    // The list's own height follows its rows on the layout's next turn.
    ASSERT_TRUE(waitUntil([&] {
        // Index 1 is now the token measured earlier at index 0, so its height can be compared with
        // the old one.
        const QRect first = list()->visualRect(list()->rows()->index(1));
        return list()->rows()->rowOf(1) == 1 && first.height() > before
            && list()->height() >= first.bottom();
    }));
    // Token 2 is now the upper row and the grown token 1 the lower; they must not overlap, and the
    // list must be tall enough for both.
    const QRect upper = list()->visualRect(list()->rows()->index(0));
    const QRect lower = list()->visualRect(list()->rows()->index(1));
    EXPECT_LE(upper.bottom(), lower.top());
    EXPECT_GE(list()->height(), lower.bottom());
}

TEST_F(LiveQueueScreenTest, EnterOnARowStartsNothingAndTabReachesTheMainButtons)
{
    putQueue({{u"totalIssued"_s, 1}});
    putToken(1, u"रमेश"_s, {{u"status"_s, u"skipped"_s}});
    openAsOwner(u"Clinic"_s);
    list()->setFocus(Qt::TabFocusReason);
    list()->setCurrentIndex(list()->rows()->index(0));
    // Return and the keypad's Enter are separate keys in Qt, so both are tried.
    QTest::keyClick(list(), Qt::Key_Return);
    QTest::keyClick(list(), Qt::Key_Enter);
    settle();
    EXPECT_EQ(navigatorPage(), console.data());
    EXPECT_EQ(stored(TokenSchema::path(queueId, 1))[u"status"], Value(u"skipped"_s));

    QSet<QString> reached;
    button(u"liveQueueBack"_s)->setFocus(Qt::TabFocusReason);
    // Twelve steps leave room for the controls that stand between the wanted ones. The names go
    // into a set, so the order of the tab chain is not checked.
    for (int step = 0; step < 12; ++step) {
        // Recorded before the key press, so the starting button counts as well.
        reached.insert(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const QString &name : {u"liveQueueWallet"_s, u"liveQueueTestCounter"_s,
                                u"liveQueuePauseResume"_s, u"liveQueueWalkIn"_s}) {
        EXPECT_TRUE(reached.contains(name)) << name.toStdString();
    }
}

TEST_F(LiveQueueScreenTest, TheWalkInButtonOpensTheFormOfTheBusiness)
{
    // A clinic gets the walk-in dialog over the console; an office the visitor form as a page.
    putQueue();
    openAsOwner(u"Clinic"_s, {{u"consultationFee"_s, 250}, {u"followUpDays"_s, 5}});
    button(u"liveQueueWalkIn"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return openDialog(u"walkInTokenDialog"_s) != nullptr; }))
        << snackBarText().toStdString();
    EXPECT_EQ(navigatorPage(), console.data());
    // The first console and its dialog are fully destroyed before the second opens; otherwise the
    // search for a walk-in dialog at the end could find the clinic's.
    closeDialogs();
    gate.reset();
    flushDeferredDeletes();

    putQueue();
    openAsOwner(u"Office"_s);
    button(u"liveQueueWalkIn"_s)->click();
    EXPECT_EQ(openedPage(), u"visitorFormStandIn"_s);
    EXPECT_EQ(navigatorPage()->property("businessId").toString(), ownerUid);
    EXPECT_EQ(openDialog(u"walkInTokenDialog"_s), nullptr);
}

TEST_F(LiveQueueScreenTest, NeighbouringScreensOpenAsPagesNamingThem)
{
    putQueue({{u"currentToken"_s, 1}, {u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s,
             {{u"status"_s, u"skipped"_s}, {u"diagnosticStatus"_s, u"awaiting_tests"_s}});
    openAsOwner(u"Clinic"_s);
    // Pairs each press with the page title it must lead to. The same page is reached from the
    // header, the card and a row, each through its own control.
    const std::pair<std::function<void()>, QString> presses[] = {
        {[&] { button(u"liveQueueWallet"_s)->click(); }, u"भुगतान / कैश मिलान"_s},
        {[&] { button(u"liveQueueTestCounter"_s)->click(); }, u"Test counter"_s},
        {[&] { button(u"currentTokenPayments"_s)->click(); }, u"भुगतान / बकाया"_s},
        {[&] { clickRow(2, QueueRowAction::testCounter); }, u"Test counter"_s},
        {[&] { clickRow(2, QueueRowAction::payments); }, u"भुगतान / बकाया"_s},
    };
    for (const auto &[press, name] : presses) {
        SCOPED_TRACE(name.toStdString());
        press();
        EXPECT_EQ(openedPage(), name);
        // The next press needs the console in front again, so the page is closed and the return
        // awaited.
        gate->navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return navigatorPage() == console.data(); }));
    }
}

TEST_F(LiveQueueScreenTest, TheCardHoldsTheCustomerAppPartOfItsTokenAndANewOneForTheNext)
{
    putQueue({{u"currentToken"_s, 1}, {u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s);
    openAsOwner(u"Clinic"_s);
    ASSERT_TRUE(waitUntil([&] { return card()->claimWidget() != nullptr; }));
    // A guarded pointer, which turns null when the widget is destroyed; the end of the test relies
    // on that.
    const QPointer<QWidget> first = card()->claimWidget();
    EXPECT_TRUE(first->property("embedded").toBool());
    EXPECT_EQ(first->property("queueId").toString(), queueId);
    EXPECT_EQ(first->property("tokenNumber").toLongLong(), 1);
    EXPECT_TRUE(first->isVisibleTo(console));
    EXPECT_EQ(navigatorPage(), console.data());

    // Another snapshot of the same token keeps its part: a press may be under way in it.
    putToken(1, u"रमेश कुमार"_s);
    ASSERT_TRUE(
        waitUntil([&] { return card()->values().token.customerName() == Value(u"रमेश कुमार"_s); }));
    // The same object, not an equal one: a rebuilt part would lose a press or a request in
    // progress.
    EXPECT_EQ(card()->claimWidget(), first.data());

    // Held by a customer: nobody else may add it.
    putToken(1, u"रमेश कुमार"_s, {{u"customerUid"_s, u"customer-9"_s}});
    // The part is hidden but not destroyed, since the token is still the same one.
    ASSERT_TRUE(waitUntil([&] { return !first->isVisibleTo(console); }));
    EXPECT_FALSE(card()->showsClaim());

    putQueue({{u"currentToken"_s, 2}, {u"totalIssued"_s, 2}, {u"transitionRevision"_s, 1}});
    ASSERT_TRUE(waitUntil([&] { return card()->values().token.tokenNumber() == 2; }));
    QWidget *second = card()->claimWidget();
    ASSERT_TRUE(second);
    // A new token gets a new part, so nothing begun for token 1 can be applied to token 2.
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->property("tokenNumber").toLongLong(), 2);
    EXPECT_TRUE(second->isVisibleTo(console));
    // The old part is deleted through the event loop, so the guarded pointer is certain to be null
    // only after the pending deletions have run.
    flushDeferredDeletes();
    EXPECT_FALSE(first);

    // The keyboard reaches it where it stands, between the test order and the payments.
    button(u"currentTokenTestOrder"_s)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button(u"currentTokenPayments"_s));
}

TEST_F(LiveQueueScreenTest, StreamErrorsAndAMissingQueueShowTheirTexts)
{
    // Nothing was seeded, so the console opens on a queue document that does not exist.
    openAsOwner(u"Clinic"_s);
    EXPECT_EQ(console->pageState(), u"missing"_s);
    EXPECT_EQ(label(u"liveQueueMessage"_s),
              u"This queue no longer exists. Return to the dashboard to open a queue."_s);
    EXPECT_TRUE(shows(u"liveQueueTitle"_s));

    // The document appears while the console is open, which recovers by itself without being
    // reopened.
    putQueue();
    ASSERT_TRUE(waitUntil([&] { return console->pageState() == u"console"_s; }));
    EXPECT_EQ(label(u"liveQueueNoRows"_s), u"No upcoming patients."_s);
    // With nobody waiting the status reads "No current patient" in place of "Ready", and the line
    // below it is filled.
    EXPECT_EQ(label(u"liveQueueIdleStatus"_s), u"No current patient"_s);
    EXPECT_EQ(label(u"liveQueueIdleLine"_s), u"No waiting patients."_s);
}

/// The real store, except that every query fails: the queue document loads, its tokens do not.
class QueryFailingServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity, QuerySpec) override
    {
        throw StoreException(u"unavailable"_s, u"refused"_s);
        // Never reached, but it makes this function a coroutine: the exception is kept in the task
        // and comes out where the task is awaited, as a refusal by a real server would.
        co_return {};
    }
};

TEST_F(LiveQueueScreenTest, AnOfficeOwnerOpensTheVisitorCaseAndSlipOfATokenAndHoversTheirNames)
{
    putQueue({{u"currentToken"_s, 1}, {u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"सीता"_s);
    openAsOwner(u"Office"_s);
    const QString casePage = u"समस्या / काम / रिमाइंडर"_s;
    const std::pair<std::function<void()>, QString> presses[] = {
        {[&] { button(u"currentTokenVisitorCase"_s)->click(); }, casePage},
        {[&] { button(u"currentTokenVisitorSlip"_s)->click(); }, u"विजिटर टोकन प्रिंट"_s},
        {[&] { clickRow(2, QueueRowAction::visitorCase); }, casePage},
        {[&] { clickRow(2, QueueRowAction::visitorSlip); }, u"विजिटर टोकन प्रिंट"_s},
    };
    for (const auto &[press, name] : presses) {
        SCOPED_TRACE(name.toStdString());
        press();
        // The visitor case checks the owner's right on the server first.
        ASSERT_TRUE(waitUntil([&] { return openedPage() == name; }));
        if (name == casePage) {
            // One case page at a time: a second press while it is open opens nothing.
            const int depth = gate->navigator()->depth();
            // The page opens only after an answer from the server, so settling is needed before
            // the unchanged depth proves that no second page is on its way.
            press();
            settle();
            EXPECT_EQ(gate->navigator()->depth(), depth);
        }
        gate->navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return navigatorPage() == console.data(); }));
    }

    for (const auto &[action, tip] :
         {std::pair {QueueRowAction::visitorCase, u"समस्या / काम / रिमाइंडर"_s},
          std::pair {QueueRowAction::visitorSlip, u"विजिटर टोकन प्रिंट"_s}}) {
        // The help event is sent directly to the viewport at the control's middle, so the test
        // need not move the mouse or wait for the tooltip delay.
        const QPoint at = list()->actionRect(2, action).center();
        QHelpEvent help(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list()->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), tip);
    }
}

TEST_F(LiveQueueScreenTest, OnlineRequestsAreAdmittedOrRejectedThroughTheBackEnd)
{
    putQueue({{u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s);
    putToken(2, u"आरती"_s, {{u"status"_s, u"pending_approval"_s}, {u"bookedByCustomer"_s, true}});
    openAsOwner(u"Clinic"_s);
    QWidget *panel = console->bookingRequests();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisibleTo(console); }));
    EXPECT_EQ(panel->findChild<QLabel *>(u"pendingBookingTitle"_s)->text(),
              u"बुकिंग की पुष्टि बाकी (1)"_s);
    // A booking awaiting approval is shown in the panel alone; it is not among the rows until it
    // is admitted.
    EXPECT_EQ(rowNumbers(), (QList<qint64> {1}));
    QWidget *row = panel->findChild<QWidget *>(u"pending-booking-2"_s);
    ASSERT_TRUE(row);

    // A reject answered "वापस" sends nothing.
    row->findChild<QPushButton *>(u"rejectBookingButton"_s)->click();
    QDialog *dialog = nullptr;
    // The dialog opens on a later turn, so it is looked up again until it is there and visible.
    ASSERT_TRUE(waitUntil([&] {
        dialog = console->findChild<QDialog *>(u"rejectBookingDialog"_s);
        return dialog && dialog->isVisible();
    }));
    dialog->findChild<QPushButton *>(u"rejectBookingBackButton"_s)->click();
    // Waits until the row takes presses again after the dialog has closed, because the next step
    // presses this button.
    ASSERT_TRUE(waitUntil(
        [&] { return row->findChild<QPushButton *>(u"acceptBookingButton"_s)->isEnabled(); }));
    EXPECT_TRUE(secureActions.isEmpty());

    row->findChild<QPushButton *>(u"acceptBookingButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return secureActions.size() == 1; }));
    EXPECT_EQ(secureActions[0].first, u"admitCustomerBooking"_s);
    // The whole map is compared, so an extra or absent field fails. The token id is sent as text,
    // "2", not as a number.
    EXPECT_EQ(Value(secureActions[0].second),
              Value(ValueMap {
                  {u"businessId"_s, ownerUid}, {u"queueId"_s, queueId}, {u"tokenId"_s, u"2"_s}}));
    ASSERT_TRUE(waitUntil(
        [&] { return snackBarText() == u"बुकिंग स्वीकार हुई। मरीज उसी नंबर से कतार में जुड़ गया है।"_s; }));

    // The back end's admission reaches the console through its own stream.
    putToken(2, u"आरती"_s, {{u"status"_s, u"waiting"_s}, {u"bookedByCustomer"_s, true}});
    // The answer alone does not change the list. Once the stored status is "waiting", token 2
    // joins the rows under its own number, and the panel, with no request left, hides.
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {1, 2}; }));
    EXPECT_FALSE(panel->isVisibleTo(console));

    // A confirmed reject sends the rejection for that token.
    putToken(3, u"मीरा"_s, {{u"status"_s, u"pending_approval"_s}, {u"bookedByCustomer"_s, true}});
    QWidget *next = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        next = panel->findChild<QWidget *>(u"pending-booking-3"_s);
        return next && next->isVisibleTo(console);
    }));
    next->findChild<QPushButton *>(u"rejectBookingButton"_s)->click();
    // Demands a visible dialog, so the one closed earlier is not taken for the new one.
    ASSERT_TRUE(waitUntil([&] {
        dialog = console->findChild<QDialog *>(u"rejectBookingDialog"_s);
        return dialog && dialog->isVisible();
    }));
    dialog->findChild<QPushButton *>(u"rejectBookingConfirmButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return secureActions.size() == 2; }));
    EXPECT_EQ(secureActions[1].first, u"rejectCustomerBooking"_s);
    EXPECT_EQ(secureActions[1].second[u"tokenId"], Value(u"3"_s));
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == u"बुकिंग अनुरोध अस्वीकार हुआ।"_s; }));
}

TEST_F(LiveQueueScreenTest, StaffWithoutQueueControlSeeRequestsWithoutReviewButtons)
{
    putQueue({{u"totalIssued"_s, 1}});
    putToken(1, u"आरती"_s, {{u"status"_s, u"pending_approval"_s}, {u"bookedByCustomer"_s, true}});
    // The second argument withholds control of the queue from this member of staff.
    openAsStaff(u"Clinic"_s, false);
    QWidget *panel = console->bookingRequests();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisibleTo(console); }));
    EXPECT_TRUE(panel->findChild<QWidget *>(u"pendingBookingNotice"_s)->isVisibleTo(panel));
    QWidget *row = panel->findChild<QWidget *>(u"pending-booking-1"_s);
    ASSERT_TRUE(row);
    // The buttons are built for the row but kept hidden, with the notice shown in their stead.
    EXPECT_FALSE(row->findChild<QPushButton *>(u"acceptBookingButton"_s)->isVisibleTo(panel));
    EXPECT_TRUE(rowNumbers().isEmpty());
}

TEST_F(LiveQueueScreenTest, StreamFailuresReplaceTheBodyButKeepTheTitleBar)
{
    const struct
    {
        const char *name;
        // The first server fails from the queue document on; the second passes everything but
        // queries to the real store, so only the tokens fail.
        std::shared_ptr<DocumentServer> server;
        QString state;
        QString message;
    } cases[] = {
        {"the queue", std::make_shared<FailingDocumentServer>(u"unavailable"_s), u"queueError"_s,
         u"Could not load the queue. Check your connection and reopen this screen."_s},
        {"its tokens", std::make_shared<QueryFailingServer>(server), u"tokensError"_s,
         u"Could not load patients. Check your connection and reopen this screen."_s},
    };
    // Needed for the second case, where the queue document must load before its tokens can fail.
    putQueue();
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Lives for one round only, while the console and consoleStore merely point to it.
        Firestore failing(entry.server, CallerIdentity {ownerUid, {}});
        consoleStore = &failing;
        openAsOwner(u"Clinic"_s);
        ASSERT_TRUE(waitUntil([&] { return console->pageState() == entry.state; }));
        EXPECT_EQ(label(u"liveQueueMessage"_s), entry.message);
        EXPECT_TRUE(shows(u"liveQueueTitle"_s));
        EXPECT_TRUE(shows(u"liveQueueWallet"_s));
        // The order matters: the console and its page are destroyed first, with their pending
        // deletions, so nothing still listens when the store is terminated. The pointer is cleared
        // last, before the store goes out of scope.
        console = nullptr;
        gate.reset();
        flushDeferredDeletes();
        runTask(failing.terminate());
        consoleStore = nullptr;
    }
}

TEST_F(LiveQueueScreenTest, LinksOpenOnlyForValidMobileNumbers)
{
    if (!phoneCallUrl(u"9876543210"_s))
        GTEST_SKIP() << "the contact links are still the stand-ins that build none";
    putQueue({{u"currentToken"_s, 1}, {u"totalIssued"_s, 2}});
    putToken(1, u"रमेश"_s, {{u"customerPhone"_s, u"9876543210"_s}});
    // Five digits instead of ten: enough for the row to show its controls, too few to build a
    // link.
    putToken(2, u"सीता"_s, {{u"customerPhone"_s, u"98765"_s}});
    openAsOwner(u"Clinic"_s);
    button(u"currentTokenCall"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return urls.requested().size() == 1; }));
    EXPECT_EQ(urls.requested().back(), *phoneCallUrl(u"9876543210"_s));
    button(u"currentTokenWhatsApp"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return urls.requested().size() == 2; }));
    EXPECT_EQ(urls.requested().back().host(), u"chat.example"_s);

    // A short number shows its controls, which do nothing.
    clickRow(2, QueueRowAction::phone);
    clickRow(2, QueueRowAction::whatsApp);
    // A link opened by mistake would arrive later, so the count is read after settling; it must
    // still be the two from the card.
    settle();
    EXPECT_EQ(urls.requested().size(), 2u);
}

} // namespace
} // namespace parvelo::live_queue_screen_test
