/*
 * Drives the visitor case editor as a user would, through its widgets, and checks the page, the
 * stored case and the draft kept on the device. The fixture's open() pushes the editor, keeps the
 * task that ends with the saved case or with nothing, and waits until both the case and its draft
 * have loaded, since the form takes no input before that. Tests find widgets by object name, type,
 * press save and wait for the attempt to end. Time comes from the fixture's clock and commits can
 * be held at its gate, so debounce, messages and a running save are under the test's control.
 * Screenshot tests are skipped unless their environment variable is set.
 */
#include "ui/visitors/cases/visitor_case_editor_screen.h"

#include "models/drafts/private_draft_scope.h"
#include "services/drafts/private_draft_controller.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fixtures/visitors/visitor_case_world.h"
#include "ui/visitors/cases/visitor_timeline_dialog.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/dialogs/time_picker_dialog.h"
#include "ui/widgets/home_action_card.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::visitor_case_editor_screen_test {
namespace {

using namespace test;

const QString kQueue = u"owner-1_2026-01-05"_s;

// Has both texts a save requires, so a test can seed it and save again without filling in anything
// first.
VisitorCaseDraft caseDraft(const QString &name = u"Ram Kumar"_s)
{
    VisitorCaseDraft draft;
    draft.visitorName = name;
    draft.visitorPhone = u"98765 43210"_s;
    draft.subject = u"सड़क की मरम्मत"_s;
    return draft;
}

class VisitorCaseEditorTest : public VisitorCaseWorld
{
protected:
    /// Pushes the editor over the top page and waits until it takes input.
    VisitorCaseEditorScreen *open(VisitorCaseEditorValues values = {})
    {
        // The task stays unfinished while the editor is open, so it is started and not waited for.
        // It ends with the saved case, or with nothing when the editor is left.
        result = startTask(showVisitorCaseEditor(navigator->currentPage(), session(), ownerUid,
                                                 u"Office"_s, std::move(values)));
        // The page is already on top when the call returns, although its case is still loading.
        auto *editor = qobject_cast<VisitorCaseEditorScreen *>(navigator->currentPage());
        EXPECT_TRUE(editor);
        if (editor)
            waitReady(editor);
        return editor;
    }

    static void waitReady(VisitorCaseEditorScreen *editor)
    {
        // Two loads follow each other: the draft controller appears after the case has loaded,
        // then reads its own store. Checking for the controller first keeps the last condition
        // from using a null pointer.
        EXPECT_TRUE(waitUntil([&] {
            return !editor->loading() && editor->draftController()
                && !editor->draftController()->loading();
        }));
    }

    template<typename Widget = QLineEdit>
    static Widget *input(const VisitorCaseEditorScreen *editor, const QString &name)
    {
        // Gives null when no widget of that type has the name, so multi-line fields and lists need
        // their type named at the call.
        return editor->findChild<Widget *>(name);
    }

    static QString text(const VisitorCaseEditorScreen *editor, const QString &name)
    {
        // Tries the single-line field first and then takes the name for a multi-line one, so the
        // name must belong to one of the two.
        if (auto *line = input(editor, name))
            return line->text();
        return input<QPlainTextEdit>(editor, name)->toPlainText();
    }

    static void retype(VisitorCaseEditorScreen *editor, const QString &name, const QString &value)
    {
        retypeText(editor->findChild<QWidget *>(name), value);
    }

    static void choose(VisitorCaseEditorScreen *editor, const QString &name, int index)
    {
        auto *list = input<QComboBox>(editor, name);
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user. It is emitted by hand so that the editor sees the change as the user's.
        list->setCurrentIndex(index);
        Q_EMIT list->activated(index);
    }

    static bool shows(const VisitorCaseEditorScreen *editor, const QString &name)
    {
        const QWidget *widget = editor->findChild<QWidget *>(name);
        // Asks whether the widget would show if the editor did, so the answer does not depend on
        // the window itself being on screen. A widget that does not exist counts as not shown.
        return widget && widget->isVisibleTo(editor);
    }

    /// Presses save and waits until the attempt has ended (a success closes the page).
    void save(VisitorCaseEditorScreen *editor)
    {
        // A successful save closes and deletes the page, perhaps while the wait below still runs.
        // The guarded pointer turns null then, which ends the wait without touching the deleted
        // page.
        const QPointer<VisitorCaseEditorScreen> page = editor;
        editor->findChild<QPushButton *>(u"visitorCaseSave"_s)->click();
        EXPECT_TRUE(waitUntil([&] { return !page || !page->saving(); }));
        settle();
    }

    // Each open() replaces this, so a test with two editors must copy the first pointer before it
    // opens the second.
    std::shared_ptr<TaskProbe<std::optional<VisitorCase>>> result;
};

TEST_F(VisitorCaseEditorTest, ANewCaseIsSavedOnceAndClosesWithTheSavedCase)
{
    VisitorCaseEditorScreen *editor = open();
    EXPECT_EQ(editor->findChild<QLabel *>(u"visitorCaseEditorTitle"_s)->text(),
              u"विजिटर का नया कार्य"_s);
    EXPECT_FALSE(shows(editor, u"visitorCaseEditorHistory"_s));
    EXPECT_FALSE(shows(editor, u"visitorCaseReferenceRow"_s));
    EXPECT_FALSE(shows(editor, u"visitorCaseTokenLine"_s));
    // The follow-up note belongs to an update of a stored case.
    EXPECT_FALSE(shows(editor, u"visitorCaseProgressField"_s));
    EXPECT_EQ(window->focusWidget(), input(editor, u"visitorCaseName"_s));
    // Read now, because the page is gone once the save has succeeded.
    const QString id = editor->caseId().value();

    // The spaces around the name are there to be trimmed: the stored name is compared without them
    // further down.
    typeText(input(editor, u"visitorCaseName"_s), u"  सीता देवी "_s);
    typeText(input(editor, u"visitorCaseSubject"_s), u"पेंशन"_s);
    typeText(input(editor, u"visitorCaseAssigned"_s), u"तहसीलदार"_s);
    choose(editor, u"visitorCasePriority"_s, 1);
    EXPECT_TRUE(editor->dirty());
    save(editor);

    // The task ends with the case as it was written, so its id and first revision can be compared
    // with what the editor showed before the save.
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    const std::optional<VisitorCase> saved = result->result();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, id);
    EXPECT_EQ(saved->revision, 1);
    EXPECT_EQ(navigator->currentPage(), home);
    EXPECT_EQ(snackBarText(), visitorCaseReference(id) + u" सेव हो गया।"_s);
    const std::optional<VisitorCase> stored = storedCase(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->draft.visitorName, u"सीता देवी"_s);
    EXPECT_EQ(stored->draft.assignedTo, u"तहसीलदार"_s);
    EXPECT_EQ(stored->draft.reminderPriority, u"important"_s);
    // The category is not typed anywhere; it is the "Office" that open() hands to the editor.
    EXPECT_EQ(stored->category, u"Office"_s);
    // The saved case leaves no draft behind.
    runTask(drafts.whenIdle());
    EXPECT_TRUE(draftStorage.memoryEntries().empty());
}

// One form entry that must be refused. Texts missing on submit are reported beside their field, a
// malformed phone number under the form, and an empty field name selects the second kind of check.
struct BadInput
{
    const char *name;
    QString visitorName;
    QString subject;
    QString phone;
    bool resolved = false;
    /// The field whose error shows the text; empty for the save error under the form.
    QString field;
    QString text;
};

TEST_F(VisitorCaseEditorTest, TheKeyboardIsInTheFirstFieldOnceTheDraftIsSettled)
{
    // The form is out of reach while the case and then its draft load; the typing that follows
    // must land in the visitor's name, not on the scroll area around the form.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Opened as the register opens it, from a button that has the focus, with a draft store
    // that answers late.
    auto *opener = new QPushButton(u"नया कार्य"_s, navigator->currentPage());
    opener->show();
    // Puts the focus on the page below, so the editor has to take it over; without this the focus
    // might be in place by chance.
    opener->setFocus();
    // From here the draft store does not answer. open() cannot be used, since it waits for the
    // draft and would not get it.
    draftStorage.close();
    result = startTask(
        showVisitorCaseEditor(navigator->currentPage(), session(), ownerUid, u"Office"_s, {}));
    auto *editor = qobject_cast<VisitorCaseEditorScreen *>(navigator->currentPage());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return !editor->loading() && editor->draftController(); }));
    // Lets pending events run while the case is loaded and the draft is not. This is the moment in
    // which the focus could go astray.
    settle();
    draftStorage.open();
    waitReady(editor);
    ASSERT_TRUE(waitUntil(
        [&] { return QApplication::focusWidget() == input(editor, u"visitorCaseName"_s); }));
    // The keys go to whatever has the focus, not to the name field looked up by name, so the text
    // below shows where a user's typing would land.
    QTest::keyClicks(QApplication::focusWidget(), u"Mohan"_s);
    EXPECT_EQ(text(editor, u"visitorCaseName"_s), u"Mohan"_s);
}

TEST_F(VisitorCaseEditorTest, BadInputIsRefusedAndNothingIsWrittenWhileTheTypingStays)
{
    // The two phone rows differ in what is wrong: "12345" is plain digits but too short, "98+765"
    // has its plus in the middle. Both give the same message.
    const BadInput cases[] = {
        {"blank name",
         u"   "_s,
         u"पेंशन"_s,
         {},
         false,
         u"visitorCaseNameError"_s,
         u"विजिटर का नाम * भरें।"_s},
        {"blank subject",
         u"Ram"_s,
         u" "_s,
         {},
         false,
         u"visitorCaseSubjectError"_s,
         u"समस्या / काम का विषय * भरें।"_s},
        {"resolved without a resolution",
         u"Ram"_s,
         u"पेंशन"_s,
         {},
         true,
         u"visitorCaseResolutionError"_s,
         u"समाधान का विवरण * भरें।"_s},
        {"five digits", u"Ram"_s, u"पेंशन"_s, u"12345"_s, false, {}, u"सही मोबाइल / संपर्क नंबर भरें।"_s},
        {"a plus inside",
         u"Ram"_s,
         u"पेंशन"_s,
         u"98+765"_s,
         false,
         {},
         u"सही मोबाइल / संपर्क नंबर भरें।"_s},
    };
    int token = 0;
    for (const BadInput &c : cases) {
        SCOPED_TRACE(c.name);
        // A token each, so that the draft left by one case is not offered to the next.
        ++token;
        VisitorCaseEditorScreen *editor
            = open({.queueId = kQueue, .tokenId = QString::number(token), .tokenNumber = token});
        typeText(input(editor, u"visitorCaseName"_s), c.visitorName);
        typeText(input(editor, u"visitorCaseSubject"_s), c.subject);
        typeText(input(editor, u"visitorCasePhone"_s), c.phone);
        if (c.resolved)
            choose(editor, u"visitorCaseStatus"_s, 2);
        save(editor);

        // A save that went through would have closed the page, so the editor still being on top is
        // the first sign of the refusal.
        ASSERT_EQ(navigator->currentPage(), editor);
        if (c.field.isEmpty()) {
            EXPECT_TRUE(shows(editor, u"visitorCaseSaveError"_s));
            EXPECT_EQ(editor->findChild<QLabel *>(u"visitorCaseSaveError"_s)->text(), c.text);
            EXPECT_FALSE(shows(editor, u"visitorCaseConflictRow"_s));
        } else {
            const auto *error = editor->findChild<QLabel *>(c.field);
            EXPECT_TRUE(error->isVisibleTo(editor));
            EXPECT_EQ(error->text(), c.text);
        }
        EXPECT_FALSE(storedCase(editor->caseId().value()));
        EXPECT_EQ(text(editor, u"visitorCaseName"_s), c.visitorName);
        EXPECT_EQ(text(editor, u"visitorCasePhone"_s), c.phone);
        // The draft holds the subject as typed, spaces included: " " stays " ". Trimming belongs
        // to the save and not to the typing.
        EXPECT_EQ(editor->draftData().value(u"subject"_s), Value(c.subject));
        // pop() removes the page without the question about unsaved changes, which requestPop()
        // would put. The deferred deletion is then carried out, so the next round starts without
        // the old page.
        navigator->pop();
        flushDeferredDeletes();
    }
}

TEST_F(VisitorCaseEditorTest, ResolvedAsksForTheResolutionHidesTheReminderAndSavesNoDueTime)
{
    const VisitorCase before = [&] {
        VisitorCaseDraft draft = caseDraft();
        // An hour after the fixture's time, so the case starts with a reminder still ahead and the
        // test can see it disappear.
        draft.dueAt = (kNow + 3600s).toDateTime().toLocalTime();
        return seedCase(u"case-1"_s, draft);
    }();
    VisitorCaseEditorScreen *editor = open({.caseId = u"case-1"_s});
    ASSERT_TRUE(editor->dueAt());
    EXPECT_TRUE(shows(editor, u"visitorCaseReminderPanel"_s));
    EXPECT_TRUE(shows(editor, u"visitorCaseClearDue"_s));
    EXPECT_EQ(editor->findChild<QLabel *>(u"visitorCaseResolutionLabel"_s)->text(),
              u"अब तक की कार्रवाई / समाधान विवरण"_s);

    // Index 2 is resolved. The choice alone hides the reminder and makes the resolution required,
    // before anything is saved.
    choose(editor, u"visitorCaseStatus"_s, 2);
    EXPECT_FALSE(shows(editor, u"visitorCaseReminderPanel"_s));
    EXPECT_TRUE(shows(editor, u"visitorCaseResolvedNote"_s));
    EXPECT_EQ(editor->findChild<QLabel *>(u"visitorCaseResolutionLabel"_s)->text(),
              u"समाधान का विवरण *"_s);
    typeText(input<QPlainTextEdit>(editor, u"visitorCaseResolution"_s), u"पेंशन शुरू हुई"_s);
    typeText(input<QPlainTextEdit>(editor, u"visitorCaseProgress"_s), u"फोन पर बताया"_s);
    save(editor);

    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    const std::optional<VisitorCase> stored = storedCase(u"case-1"_s);
    ASSERT_TRUE(stored);
    // The whole update, with new status, resolution and progress note, is one write and raises the
    // revision by one.
    EXPECT_EQ(stored->revision, before.revision + 1);
    EXPECT_EQ(stored->draft.status, VisitorCaseStatus::resolved);
    // The due time was seeded and not cleared by hand, so it is the change to resolved that drops
    // it.
    EXPECT_FALSE(stored->draft.dueAt);
}

TEST_F(VisitorCaseEditorTest, ATokensCaseIsPrefilledShowsTheTokenAndOpensAgainAsTheStoredCase)
{
    const VisitorCaseEditorValues values {.queueId = kQueue,
                                          .tokenId = u"3"_s,
                                          .tokenNumber = 3,
                                          .visitorName = u"Meena"_s,
                                          .visitorPhone = u"9812345678"_s,
                                          .visitorAddress = u"Canal Road"_s};
    VisitorCaseEditorScreen *editor = open(values);
    EXPECT_EQ(editor->caseId(), visitorCaseIdForToken(kQueue, u"3"_s));
    EXPECT_EQ(text(editor, u"visitorCaseName"_s), u"Meena"_s);
    EXPECT_EQ(text(editor, u"visitorCasePhone"_s), u"9812345678"_s);
    EXPECT_EQ(text(editor, u"visitorCaseAddress"_s), u"Canal Road"_s);
    // Texts the caller passed in are not the user's changes; otherwise opening and closing a
    // token's case would bring up the leave question.
    EXPECT_FALSE(editor->dirty());
    EXPECT_TRUE(shows(editor, u"visitorCaseTokenLine"_s));
    EXPECT_EQ(editor->findChild<QLabel *>(u"visitorCaseTokenLine"_s)->text(),
              u"टोकन 3 · कार्य सेव करने पर कतार अपने-आप आगे नहीं बढ़ेगी।"_s);
    typeText(input(editor, u"visitorCaseSubject"_s), u"राशन कार्ड"_s);
    save(editor);
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    const std::optional<VisitorCase> stored = storedCase(visitorCaseIdForToken(kQueue, u"3"_s));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->queueId, kQueue);
    EXPECT_EQ(stored->tokenId, u"3"_s);
    EXPECT_EQ(stored->tokenNumber, 3);
    // Carries out the deletion of the closed page, so the lookups that follow deal with the
    // reopened one.
    flushDeferredDeletes();

    // Opened again from the console with other texts: the stored case wins.
    VisitorCaseEditorValues again = values;
    // Differs from the stored "Meena", so the name field shows which of the two sources was used.
    again.visitorName = u"Someone else"_s;
    VisitorCaseEditorScreen *reopened = open(again);
    EXPECT_EQ(reopened->caseId(), stored->id);
    ASSERT_TRUE(reopened->loadedCase());
    // Still 1: opening the case again does not write to it.
    EXPECT_EQ(reopened->loadedCase()->revision, 1);
    EXPECT_EQ(text(reopened, u"visitorCaseName"_s), u"Meena"_s);
    EXPECT_EQ(reopened->findChild<QLabel *>(u"visitorCaseEditorTitle"_s)->text(),
              stored->referenceId);
    EXPECT_EQ(reopened->findChild<QLabel *>(u"visitorCaseReference"_s)->text(),
              u"संदर्भ: "_s + stored->referenceId);
    EXPECT_TRUE(shows(reopened, u"visitorCaseProgressField"_s));
    reopened->findChild<QPushButton *>(u"visitorCaseCopyReference"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), stored->referenceId);

    // The history of the stored case: its one save so far.
    ASSERT_TRUE(shows(reopened, u"visitorCaseEditorHistory"_s));
    reopened->findChild<QPushButton *>(u"visitorCaseEditorHistory"_s)->click();
    VisitorTimelineDialog *history = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The dialog is created some time after the click and then loads its events, so it is
        // looked up on every round until it is visible and has finished loading.
        history = reopened->findChild<VisitorTimelineDialog *>();
        return history && history->isVisible() && !history->loading();
    }));
    EXPECT_EQ(history->eventCount(), 1);
    history->reject();
}

TEST_F(VisitorCaseEditorTest, AVisitsCaseLoadsTheStoredCaseTheSecondTime)
{
    const QString id = visitorCaseIdForVisit(u"visit-9"_s);
    seedCase(id, caseDraft(u"Stored name"_s));
    VisitorCaseEditorScreen *editor = open({.visitId = u"visit-9"_s,
                                            .visitorName = u"Caller"_s,
                                            .visitorSubject = u"Reason"_s,
                                            .visitorDescription = u"Reason in full"_s});
    EXPECT_EQ(editor->caseId(), id);
    EXPECT_EQ(text(editor, u"visitorCaseName"_s), u"Stored name"_s);
    EXPECT_EQ(text(editor, u"visitorCaseSubject"_s), u"सड़क की मरम्मत"_s);
    // The stored case has no description, and the field stays empty although the caller passed
    // "Reason in full". A stored case is taken as a whole, and its gaps are not filled with the
    // caller's texts.
    EXPECT_EQ(text(editor, u"visitorCaseDescription"_s), QString());
}

TEST_F(VisitorCaseEditorTest, AMissingCaseOffersARetryThatLoadsItOnceItExists)
{
    VisitorCaseEditorScreen *editor = nullptr;
    // open() does not fit here: it waits for a draft controller, and a case that failed to load
    // gets none. The wait below therefore asks just for the end of the load.
    result = startTask(
        showVisitorCaseEditor(home, session(), ownerUid, u"Office"_s, {.caseId = u"case-late"_s}));
    editor = qobject_cast<VisitorCaseEditorScreen *>(navigator->currentPage());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return !editor->loading(); }));
    EXPECT_TRUE(shows(editor, u"visitorCaseEditorLoadFailed"_s));
    EXPECT_EQ(editor->findChild<QLabel *>(u"visitorCaseEditorLoadError"_s)->text(),
              u"यह कार्य रिकॉर्ड उपलब्ध नहीं है।"_s);
    auto *retry = editor->findChild<QPushButton *>(u"visitorCaseEditorRetry"_s);
    EXPECT_EQ(retry->text(), u"फिर कोशिश करें"_s);

    seedCase(u"case-late"_s, caseDraft());
    retry->click();
    // The retry runs on the same page, so the case and then its draft load as they do after a
    // normal opening.
    waitReady(editor);
    EXPECT_TRUE(shows(editor, u"visitorCaseForm"_s));
    EXPECT_EQ(text(editor, u"visitorCaseName"_s), u"Ram Kumar"_s);
}

TEST_F(VisitorCaseEditorTest, ADraftOfANewCaseComesBackAndReusesItsId)
{
    VisitorCaseEditorScreen *first = open();
    const QString id = first->caseId().value();
    typeText(input(first, u"visitorCaseName"_s), u"Lakshmi"_s);
    typeText(input(first, u"visitorCaseSubject"_s), u"Water"_s);
    choose(first, u"visitorCaseStatus"_s, 1);
    // The draft is written after a pause in the typing. Moving the clock by that pause sets the
    // write off, and the next line waits until it is finished.
    clock.advance(PrivateDraftController::debounce);
    runTask(drafts.whenIdle());
    // The program closes: the page goes without a word.
    navigator->pop();
    flushDeferredDeletes();
    runTask(drafts.whenIdle());

    VisitorCaseEditorScreen *second = open();
    // The new editor starts with an id of its own. It can still offer the draft, because drafts of
    // new cases are not filed under the case's id.
    EXPECT_NE(second->caseId(), id);
    ASSERT_TRUE(second->draftController()->hasRestoreOffer());
    second->findChild<QPushButton *>(u"privateDraftRestoreButton"_s)->click();
    settle();
    // The restore brings back the first editor's id as well, so the save that follows writes the
    // case the draft was begun for and not a second one.
    EXPECT_EQ(second->caseId(), id);
    EXPECT_EQ(text(second, u"visitorCaseName"_s), u"Lakshmi"_s);
    // A restored status must reach the list too: index 1 is in progress, as chosen in the first
    // editor.
    EXPECT_EQ(input<QComboBox>(second, u"visitorCaseStatus"_s)->currentIndex(), 1);
    EXPECT_TRUE(second->dirty());
    save(second);
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    const std::optional<VisitorCase> stored = storedCase(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->draft.visitorName, u"Lakshmi"_s);
    EXPECT_EQ(stored->draft.status, VisitorCaseStatus::inProgress);
}

// Adds the way through the date and time pickers, with times taken from the fixture's clock.
class VisitorCaseReminderTest : public VisitorCaseEditorTest
{
protected:
    /// Picks `day` and `time` through the two pickers the reminder card opens.
    void pick(VisitorCaseEditorScreen *editor, QDate day, QTime time,
              const QString &shot = QString())
    {
        editor->findChild<HomeActionCard *>(u"visitorCaseReminder"_s)->click();
        DatePickerDialog *dates = nullptr;
        // A failed ASSERT leaves just this helper and not the calling test, so the test goes on to
        // its own checks without a time picked.
        ASSERT_TRUE(waitUntil([&] {
            dates = editor->findChild<DatePickerDialog *>();
            return dates && dates->isVisible();
        }));
        EXPECT_EQ(dates->calendar()->minimumDate(), now().date());
        // The last day offered is 31 December ten years on: with a clock in 2026 that is
        // 2036-12-31.
        EXPECT_EQ(dates->calendar()->maximumDate(), QDate(now().date().year() + 10, 12, 31));
        dates->calendar()->setSelectedDate(day);
        // Accepting the day is what brings up the time picker, so the two dialogs are dealt with
        // one after the other.
        dates->accept();
        TimePickerDialog *times = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            times = editor->findChild<TimePickerDialog *>();
            return times && times->isVisible();
        }));
        // The computer's own clock: no India-time mark.
        EXPECT_EQ(times->findChild<QLabel *>(u"timePickerTitle"_s)->text(),
                  u"अगले फॉलो-अप का रिमाइंडर सेट करें"_s);
        // Hours and minutes are all that is set here. The seconds of `time` are lost, so callers
        // compare with a time cut to the minute.
        times->findChild<QSpinBox *>(u"timePickerHours"_s)->setValue(time.hour());
        times->findChild<QSpinBox *>(u"timePickerMinutes"_s)->setValue(time.minute());
        if (!shot.isEmpty())
            keepScreenshot(times, shot);
        times->accept();
        settle();
    }

    // Local time, since the pickers and the due time work in the computer's own zone.
    QDateTime now() const { return clock.now().toDateTime().toLocalTime(); }
};

TEST_F(VisitorCaseReminderTest, AFutureTimeBecomesTheDueTimeAndAPastOneIsRefused)
{
    VisitorCaseEditorScreen *editor = open();
    // The day is taken from the sum and not from today, because two hours on may lie past
    // midnight.
    const QDateTime later = now().addSecs(2 * 3600);
    pick(editor, later.date(), QTime(later.time().hour(), later.time().minute()));
    ASSERT_TRUE(editor->dueAt());
    EXPECT_EQ(*editor->dueAt(),
              QDateTime(later.date(), QTime(later.time().hour(), later.time().minute())));
    // The card's title doubles as the display of the due time, and it goes back to the prompt once
    // the time is cleared.
    EXPECT_EQ(editor->findChild<HomeActionCard *>(u"visitorCaseReminder"_s)->title(),
              visitorCaseTime(*editor->dueAt()));
    EXPECT_TRUE(shows(editor, u"visitorCaseClearDue"_s));

    // Today, an hour ago: refused for four seconds, the due time kept.
    const QDateTime earlier = now().addSecs(-3600);
    const std::optional<QDateTime> kept = editor->dueAt();
    pick(editor, earlier.date(), QTime(earlier.time().hour(), earlier.time().minute()));
    EXPECT_EQ(editor->dueAt(), kept);
    EXPECT_EQ(snackBarText(), u"रिमाइंडर के लिए आगे का समय चुनें।"_s);
    // 3.9 seconds in, the message must still stand. The 200 ms that follow bring the total to 4.1
    // seconds, just past its four, and it must be gone.
    clock.advance(3900ms);
    EXPECT_EQ(snackBarText(), u"रिमाइंडर के लिए आगे का समय चुनें।"_s);
    clock.advance(200ms);
    settle();
    EXPECT_EQ(snackBarText(), QString());

    editor->findChild<QPushButton *>(u"visitorCaseClearDue"_s)->click();
    EXPECT_FALSE(editor->dueAt());
    EXPECT_EQ(editor->findChild<HomeActionCard *>(u"visitorCaseReminder"_s)->title(),
              u"अगले फॉलो-अप का रिमाइंडर सेट करें"_s);
}

TEST_F(VisitorCaseEditorTest, BackAsksWithUnsavedChangesClosesAtOnceWithoutAndWaitsWhileSaving)
{
    // Without changes: at once, with no result.
    open();
    // True means the page may go at once; false means it stays, either because the user is being
    // asked or because a save is running.
    EXPECT_TRUE(navigator->requestPop());
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    EXPECT_FALSE(result->result());
    flushDeferredDeletes();

    // With changes: asked; "वापस जाएँ" stays, "बंद करें" leaves without a result.
    VisitorCaseEditorScreen *editor = open();
    typeText(input(editor, u"visitorCaseName"_s), u"Ram"_s);
    EXPECT_FALSE(navigator->requestPop());
    QDialog *ask = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ask = window->findChild<QDialog *>(u"visitorCaseLeave"_s);
        return ask && ask->isVisible();
    }));
    EXPECT_EQ(ask->findChild<QLabel *>(u"visitorCaseLeaveTitle"_s)->text(),
              u"बिना सेव किए बंद करें?"_s);
    EXPECT_EQ(ask->findChild<QLabel *>(u"visitorCaseLeaveText"_s)->text(),
              u"अभी लिखे गए बदलाव सेव नहीं हुए हैं।"_s);
    ask->findChild<QPushButton *>(u"visitorCaseLeaveStay"_s)->click();
    settle();
    EXPECT_EQ(navigator->currentPage(), editor);
    // The first question was answered with staying, which must not count as leave to go: the
    // second request asks again, in a dialog that has to be looked up anew.
    EXPECT_FALSE(navigator->requestPop());
    ASSERT_TRUE(waitUntil([&] {
        ask = window->findChild<QDialog *>(u"visitorCaseLeave"_s);
        return ask && ask->isVisible();
    }));
    ask->findChild<QPushButton *>(u"visitorCaseLeaveClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    EXPECT_FALSE(result->result());
    EXPECT_EQ(navigator->currentPage(), home);
    flushDeferredDeletes();
    // The typing survives on this device.
    runTask(drafts.whenIdle());
    // Leaving without a save gives up the page but not the text: the draft stays in the store and
    // can be offered by the next new editor.
    EXPECT_FALSE(draftStorage.memoryEntries().empty());

    // While saving: nothing, not even the question (another case: the draft above waits).
    editor = open({.queueId = kQueue, .tokenId = u"1"_s, .tokenNumber = 1});
    typeText(input(editor, u"visitorCaseName"_s), u"Ram"_s);
    typeText(input(editor, u"visitorCaseSubject"_s), u"Road"_s);
    // Holds the commit so that the save is still running when the user goes back.
    gate->commitGate = Completion<>();
    editor->findChild<QPushButton *>(u"visitorCaseSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return editor->saving(); }));
    EXPECT_EQ(editor->findChild<QPushButton *>(u"visitorCaseSave"_s)->isEnabled(), false);
    EXPECT_FALSE(navigator->requestPop());
    settle();
    // Also relies on the earlier questions being gone from the window, which the deletions above
    // have seen to.
    EXPECT_FALSE(window->findChild<QDialog *>(u"visitorCaseLeave"_s));
    EXPECT_EQ(navigator->currentPage(), editor);
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    // This time the task ends with a case: the refused request did not disturb the save, which
    // closes the page itself.
    EXPECT_TRUE(result->result());
}

TEST_F(VisitorCaseEditorTest, TwoEditorsOnOneCaseTheLaterSaveMeetsTheConflict)
{
    VisitorCaseDraft draft = caseDraft();
    seedCase(u"case-2"_s, draft);
    VisitorCaseEditorScreen *mine = open({.caseId = u"case-2"_s});
    // The next open() puts its own task into `result`, so this copy is the only way to look at the
    // first editor's task at the end.
    const auto mineResult = result;
    // Both editors have loaded revision 1 by now. Whichever saves first makes it 2, and the other
    // one's base is then out of date.
    VisitorCaseEditorScreen *theirs = open({.caseId = u"case-2"_s});
    retype(theirs, u"visitorCaseDepartment"_s, u"PWD"_s);
    save(theirs);
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    ASSERT_EQ(navigator->currentPage(), mine);

    retype(mine, u"visitorCaseAddress"_s, u"Ward 4"_s);
    typeText(input<QPlainTextEdit>(mine, u"visitorCaseDescription"_s), u"गड्ढे"_s);
    typeText(input<QPlainTextEdit>(mine, u"visitorCaseProgress"_s), u"दोबारा मिले"_s);
    choose(mine, u"visitorCasePriority"_s, 1);
    // The changes touch other fields than the first save did, yet they are refused: the revision
    // is compared and the fields are not merged.
    save(mine);
    ASSERT_EQ(navigator->currentPage(), mine);
    EXPECT_TRUE(mine->conflict());
    EXPECT_EQ(mine->findChild<QLabel *>(u"visitorCaseSaveError"_s)->text(),
              u"यह रिकॉर्ड किसी दूसरी स्क्रीन से बदल गया है। आपका लिखा विवरण सुरक्षित है। "
              u"नवीनतम रिकॉर्ड खोलकर बदलाव मिलाएँ।"_s);
    EXPECT_TRUE(shows(mine, u"visitorCaseCopyDraft"_s));
    EXPECT_TRUE(shows(mine, u"visitorCaseOpenLatest"_s));
    EXPECT_EQ(text(mine, u"visitorCaseAddress"_s), u"Ward 4"_s);
    // The other editor's message has gone by the time the user reads this one.
    clock.advance(kSnackBarDuration + 100ms);
    settle();
    keepScreenshot(window.get(), u"visitor_case_editor_conflict"_s);

    // Saving again from this editor meets the same conflict.
    save(mine);
    EXPECT_TRUE(mine->conflict());
    // One for the seeding and one for the other editor's save. Neither attempt from this editor
    // has added to it.
    EXPECT_EQ(storedCase(u"case-2"_s)->revision, 2);

    mine->findChild<QPushButton *>(u"visitorCaseCopyDraft"_s)->click();
    // One line per value in a fixed order. Empty department and responsible person keep their
    // label, description, resolution and progress have none, and the empty string is the
    // resolution nobody filled in. The priority appears as its stored word "important".
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringList({u"संदर्भ: "_s + visitorCaseReference(u"case-2"_s), u"विजिटर: Ram Kumar"_s,
                           u"संपर्क: 98765 43210"_s, u"पता: Ward 4"_s, u"विषय: सड़क की मरम्मत"_s,
                           u"गड्ढे"_s, u"विभाग: "_s, u"जिम्मेदार: "_s, u"स्थिति: नया / लंबित"_s,
                           u"प्राथमिकता: important"_s, QString(), u"दोबारा मिले"_s})
                  .join(u'\n'));

    mine->findChild<QPushButton *>(u"visitorCaseOpenLatest"_s)->click();
    auto *latest = qobject_cast<VisitorCaseEditorScreen *>(navigator->currentPage());
    ASSERT_TRUE(latest);
    ASSERT_NE(latest, mine);
    waitReady(latest);
    EXPECT_EQ(latest->loadedCase()->revision, 2);
    EXPECT_EQ(text(latest, u"visitorCaseDepartment"_s), u"PWD"_s);
    // The start page, this editor and the one just opened. The latest record goes on top and
    // replaces nothing, so the user can go back and merge the typing.
    EXPECT_EQ(navigator->depth(), 3);
    // Still open, with no result yet.
    EXPECT_FALSE(mineResult->done());
}

TEST_F(VisitorCaseEditorTest, PhoneAndAddressSitSideBySideOnlyOnAWideForm)
{
    VisitorCaseEditorScreen *editor = open();
    // The same page is resized from wide to narrow, so the layout has to change while the form is
    // open and not just when it is built.
    for (const int width : {800, 500}) {
        SCOPED_TRACE(width);
        window->resize(width, 900);
        settle();
        const QWidget *phone = input(editor, u"visitorCasePhone"_s);
        const QWidget *address = input(editor, u"visitorCaseAddress"_s);
        // Both positions are taken in window coordinates, since positions relative to their
        // parents would not compare if the fields sit in different containers.
        const int phoneTop = phone->mapTo(window.get(), QPoint()).y();
        const int addressTop = address->mapTo(window.get(), QPoint()).y();
        if (width >= 800)
            EXPECT_EQ(phoneTop, addressTop);
        else
            EXPECT_GT(addressTop, phoneTop);
    }
}

TEST_F(VisitorCaseEditorTest, Screenshots)
{
    if (qEnvironmentVariableIsEmpty("PARVELO_SCREENSHOT_DIR"))
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    // A token's case with name and phone filled in, so the picture shows the token line and
    // prefilled fields as well as empty ones.
    open({.queueId = kQueue,
          .tokenId = u"4"_s,
          .tokenNumber = 4,
          .visitorName = u"सीता देवी"_s,
          .visitorPhone = u"98765 43210"_s});
    // The same two widths as in the layout test, so there is one picture with phone and address
    // side by side and one with them stacked.
    for (const int width : {800, 500}) {
        window->resize(width, 1100);
        settle();
        keepScreenshot(window.get(), u"visitor_case_editor_new_%1"_s.arg(width));
    }
}

TEST_F(VisitorCaseReminderTest, TimePickerScreenshot)
{
    if (qEnvironmentVariableIsEmpty("PARVELO_SCREENSHOT_DIR"))
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    VisitorCaseEditorScreen *editor = open();
    const QDateTime later = now().addSecs(3600);
    // The name makes pick() take the picture after the hours and minutes are set and before the
    // dialog is accepted, while it is still on screen.
    pick(editor, later.date(), later.time(), u"visitor_case_time_picker"_s);
}

} // namespace
} // namespace parvelo::visitor_case_editor_screen_test
