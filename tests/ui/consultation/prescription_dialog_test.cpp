/*
 * Drives the prescription dialog through its widgets against fake actions and a fake history
 * stream, and checks what reaches the fakes, the snack bar and the screen. Each test opens a
 * dialog on a token value, picks a form, types or submits a name, answers the dosage question,
 * then saves, prints or closes. The fakes record the calls they receive and can be given errors,
 * or gates that hold an answer back until the test releases it. Table-driven tests reuse one
 * fixture for several dialogs, so each round must reset the fakes it changed and close its dialog
 * without leaving a draft.
 */
#include "ui/consultation/prescription_dialog.h"

#include "support/drivers/screenshots.h"
#include "support/drivers/snack_bar_checks.h"
#include "support/fixtures/prescription_dialog_world.h"
#include "support/qt_printers.h"
#include "ui/consultation/speech_input_button.h"
#include "ui/drafts/private_draft_panel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::prescription_dialog_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

// These labels serve both as the chip to press and as the category the dialog reports. The same
// text ends up in brackets in a stored name, as in "Paracetamol 500mg [Tablet / Capsule]".
const QString kTablet = u"Tablet / Capsule"_s;
const QString kSyrup = u"Syrup / Liquid"_s;
const QString kDrops = u"Drops"_s;
// The exact line expected for the typed name "Paracetamol 500mg" under the tablet form with the
// dosage accepted as answerDosage(true) leaves it. Comparisons are character by character, so the
// two spaces on each side of the arrow count.
const QString kParacetamolLine
    = u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1) Morning, Night | After Meal (PC) | 3 Days"_s;

// Builds the token as it looks after a saved visit. The dialog takes its starting revision and
// lines from it: savedToken(3, two lines) opens with savedRevision() 3 and those two lines in the
// same order.
Value savedToken(qint64 revision, const QStringList &lines)
{
    ValueList stored;
    for (const QString &line : lines)
        stored.push_back(line);
    return Value(ValueMap {{u"tokenNumber"_s, kTokenNumber},
                           {u"patientId"_s, kPatientId},
                           {u"encounterRevision"_s, revision},
                           {u"prescribedMedicines"_s, stored}});
}

// One visit of the patient's history. Here the medicines are a single string, unlike the list on a
// token. The queue id joins owner and date, and the tests name the document by adding the token:
// date 2026-03-01 and token 4 give an id ending in "_2026-03-01_4".
Value historyRecord(const QString &date, qint64 token, const QString &medicines)
{
    return Value(ValueMap {{u"businessId"_s, ownerUid},
                           {u"patientId"_s, kPatientId},
                           {u"queueId"_s, QString(ownerUid + u'_' + date)},
                           {u"tokenNumber"_s, token},
                           {u"revision"_s, 1},
                           {u"date"_s, date},
                           {u"patientName"_s, u"Asha Devi"_s},
                           {u"medicines"_s, medicines},
                           {u"timestamp"_s, Timestamp::fromMSecs(1'772'000'000'000)}});
}

QStringList lineTexts(const PrescriptionDialog *dialog)
{
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>(u"prescriptionLineText"_s)) {
        // findChildren also returns hidden labels. isVisibleTo asks whether the label would show
        // if the dialog did, so hidden rows are left out whatever the state of the dialog's own
        // window.
        if (label->isVisibleTo(dialog))
            texts.append(label->text());
    }
    return texts;
}

// Through the focused window, as a keyboard types: an open suggestion list gets the key first.
void pressKey(Qt::Key key)
{
    QWindow *window = QGuiApplication::focusWindow();
    // Offscreen, a window made active by the test is not the platform's focus window.
    if (!window && QApplication::activeWindow())
        window = QApplication::activeWindow()->windowHandle();
    // A fatal assertion needs a void function and returns from this helper alone. The calling test
    // goes on without the key press and fails at its next check.
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, key);
}

using PrescriptionDialogTest = PrescriptionDialogWorld;

// Opens twice: first on a token without a saved visit as staff, then on revision 3 as the owner
// with a patient who has no phone number. The share note, the phone label and the print button
// must differ between the two.
TEST_F(PrescriptionDialogTest, OpensWithTheTokensLastSavedVisit)
{
    open();
    EXPECT_EQ(part<QLabel>(u"prescriptionTitle"_s)->text(), u"🩺 Checkup: Asha Devi"_s);
    EXPECT_EQ(part<QLabel>(u"prescriptionPhone"_s)->text(), u"📞 9812345678"_s);
    EXPECT_EQ(dialog->savedRevision(), 0);
    // Printing the saved prescription needs a revision above 0; at 0 there is no stored visit to
    // print.
    EXPECT_FALSE(button(u"prescriptionPrintSaved"_s)->isEnabled());
    EXPECT_TRUE(shown(u"prescriptionEmpty"_s));
    EXPECT_EQ(part<QLabel>(u"prescriptionShareNote"_s)->text(),
              u"Only the doctor account can send prescriptions to linked medicals."_s);
    // Nothing typed yet: the search waits for a form.
    EXPECT_FALSE(search()->isEnabled());
    EXPECT_FALSE(button(u"prescriptionAddMedicine"_s)->isEnabled());
    EXPECT_EQ(part<QLabel>(u"prescriptionMedicineSearchLabel"_s)->text(),
              u"पहले ऊपर दवाई का प्रकार चुनें"_s);
    EXPECT_EQ(fake.history.started(), 1);
    // Deletes the object behind the guarded pointer, which clears itself, so the next open starts
    // without the first dialog.
    delete dialog.data();

    open(savedToken(3, {u"Dolo 650 Tablet  ➔  1 Tablet"_s, u"Cough Syrup  ➔  5 ml"_s}), true,
         consultedPatient(u""_s));
    EXPECT_EQ(dialog->savedRevision(), 3);
    EXPECT_TRUE(button(u"prescriptionPrintSaved"_s)->isEnabled());
    EXPECT_EQ(lineTexts(dialog),
              (QStringList {u"Dolo 650 Tablet  ➔  1 Tablet"_s, u"Cough Syrup  ➔  5 ml"_s}));
    EXPECT_FALSE(shown(u"prescriptionPhone"_s));
    EXPECT_EQ(
        part<QLabel>(u"prescriptionShareNote"_s)->text(),
        u"Save or Save & print sends the prescription to all linked medicals. They can only view it."_s);
}

// Pins the switch at its edge: 600 pixels still stacks the history above the editing, 601 puts
// them side by side. The content height is checked apart from that, at its share of the window and
// at both limits.
TEST_F(PrescriptionDialogTest, AWindowWiderThan600PixelsPutsTheHistoryBesideTheEditing)
{
    const struct
    {
        int width;
        bool wide;
    } cases[] = {{600, false}, {601, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // The window gets its size before the dialog opens, so wideLayout() is checked for the
        // width the dialog starts with and not for a later resize.
        window->resize(c.width, 800);
        open(savedToken(1,
                        {kParacetamolLine,
                         u"Cough Syrup  ➔  5 ml (1-0-1) Morning, Night | After Meal | 5 Days"_s}));
        EXPECT_EQ(dialog->wideLayout(), c.wide);
        // Both columns need real content before their positions are compared. The second record
        // has no medicines, so the panel also has to lay out an empty visit.
        fake.history.push(querySnapshot(
            u"patients_history/owner-1/patients/patient-1/visits"_s,
            {{ownerUid + u"_2026-03-01_4"_s, historyRecord(u"2026-03-01"_s, 4, kParacetamolLine)},
             {ownerUid + u"_2026-02-11_9"_s, historyRecord(u"2026-02-11"_s, 9, u""_s)}}));
        chooseForm(kTablet);
        if (!c.wide)
            keepScreenshot(dialog, u"prescription_dialog_narrow"_s);
        else {
            // 601 pixels has already proved the switch; the positions and the screenshot are taken
            // at 1280. The new width reaches the dialog through events, hence the wait before
            // anything is measured.
            window->resize(1280, 800);
            ASSERT_TRUE(waitUntil([&] { return dialog->width() > 1100; }));
            keepScreenshot(dialog, u"prescription_dialog_wide"_s);
        }
        QWidget *history = part(u"prescriptionHistoryColumn"_s);
        QWidget *editing = dialog->findChild<PrivateDraftPanel *>();
        // Mapping both corners to the dialog gives them one coordinate system. Their own positions
        // are relative to their parents and could not be compared if those differ.
        const QPoint historyAt = history->mapTo(dialog, QPoint(0, 0));
        const QPoint editingAt = editing->mapTo(dialog, QPoint(0, 0));
        if (c.wide) {
            EXPECT_EQ(historyAt.y(), editingAt.y());
            EXPECT_LT(historyAt.x(), editingAt.x());
            // Three shares of the width to five.
            EXPECT_LT(history->width(), editing->width());
        } else {
            EXPECT_EQ(historyAt.x(), editingAt.x());
            EXPECT_LT(historyAt.y(), editingAt.y());
            EXPECT_LT(history->height(), editing->height());
            // The forms scroll sideways instead of wrapping.
            EXPECT_TRUE(shown(u"prescriptionFormScroll"_s));
        }
        // 55 % of the window's height.
        EXPECT_EQ(part(u"prescriptionContent"_s)->height(), 440);
        // Without this the next round could be offered this round's work as a draft, and an
        // unanswered offer blocks saving.
        closeAndForgetDrafts();
    }
    // The box stays between 200 and 650 pixels high, and follows the window.
    window->resize(1280, 300);
    open();
    // 55 % of 300 is 165, below the lower limit, so the height is raised to 200.
    EXPECT_EQ(part(u"prescriptionContent"_s)->height(), 200);
    window->resize(500, 1400);
    // The open dialog is resized this time. At 500 pixels it has to leave the wide layout, and
    // waiting for that shows the resize has been handled before the height is read.
    ASSERT_TRUE(waitUntil([&] { return !dialog->wideLayout(); }));
    // 55 % of 1400 is 770, above the upper limit, so the height is cut to 650.
    EXPECT_EQ(part(u"prescriptionContent"_s)->height(), 650);
}

TEST_F(PrescriptionDialogTest, RefusesANameOfAnotherFormOrOutsideTheNameRules)
{
    open();
    const struct
    {
        const char *name;
        QString form;
        QString typed;
        QString error;
    } cases[] = {
        {"two forms", kTablet, u"Syrup Tablet"_s,
         u"इस नाम में Tablet / Capsule / Syrup / Liquid लिखा है। सही प्रकार चुनें या नाम जाँचें।"_s},
        {"another form", kDrops, u"Cough Syrup"_s,
         u"इस नाम में Syrup / Liquid लिखा है। सही प्रकार चुनें या नाम जाँचें।"_s},
        {"161 characters", kTablet, QString(161, u'a'), u"दवाई का नाम 1–160 अक्षरों में लिखें।"_s},
        {"a control character", kTablet, u"Para\u0007cetamol"_s,
         u"दवाई का नाम 1–160 अक्षरों में लिखें।"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        chooseForm(c.form);
        submit(c.typed);
        settle();
        EXPECT_EQ(dialog->formError(), c.error);
        EXPECT_EQ(part<QLabel>(u"prescriptionFormError"_s)->text(), c.error);
        // A null pointer here means that no dosage dialog was opened for the refused name.
        EXPECT_EQ(dosageDialog(), nullptr);
        EXPECT_TRUE(dialog->prescribedMedicines().isEmpty());
        EXPECT_EQ(dialog->category(), c.form);
    }
    EXPECT_TRUE(fake.remembered.isEmpty());
    // Choosing a form again clears the error and the text, and keeps the form.
    chooseForm(kDrops);
    // The second call picks the form that is chosen already. If the chips worked as toggles, this
    // would leave no form at all.
    chooseForm(kDrops);
    EXPECT_EQ(dialog->category(), kDrops);
    EXPECT_EQ(dialog->formError(), std::nullopt);
    EXPECT_EQ(search()->text(), QString());
}

// Follows one new name from a cancelled dosage to an added line and a remembered name, then adds
// known names and removes a line.
TEST_F(PrescriptionDialogTest, AddsALineWithItsDosageAndRemembersANewName)
{
    open();
    chooseForm(kTablet);
    // Choosing a form moves the focus to the search by itself; the wait proves it before any text
    // is submitted.
    ASSERT_TRUE(waitUntil([&] { return search()->hasFocus(); }));
    submit(u"  Paracetamol 500mg "_s);
    answerDosage(false);
    // A cancelled dosage keeps the form and the text.
    EXPECT_EQ(dialog->category(), kTablet);
    EXPECT_EQ(search()->text(), u"  Paracetamol 500mg "_s);
    EXPECT_TRUE(dialog->prescribedMedicines().isEmpty());

    // Sent straight to the search field, so the result does not depend on which window is active
    // after the cancelled dosage dialog. sendEvent delivers at once and does not take ownership,
    // which is why the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(search(), &press);
    ASSERT_TRUE(waitUntil([&] { return dosageDialog() != nullptr; }));
    answerDosage(true);
    // The catalogue write finishes after the dosage is accepted, so the test waits for the write
    // before it looks at the lines and the suggestions.
    ASSERT_TRUE(waitUntil([&] { return !fake.remembered.isEmpty(); }));
    settle();
    EXPECT_EQ(dialog->prescribedMedicines(), QStringList {kParacetamolLine});
    EXPECT_EQ(lineTexts(dialog), QStringList {kParacetamolLine});
    // Every medicine starts with its form again.
    EXPECT_EQ(dialog->category(), std::nullopt);
    EXPECT_EQ(search()->text(), QString());
    EXPECT_FALSE(search()->isEnabled());
    // The spaces typed around the name are gone and the form is added in brackets: "  Paracetamol
    // 500mg " becomes "Paracetamol 500mg [Tablet / Capsule]".
    EXPECT_EQ(fake.remembered, QStringList {u"Paracetamol 500mg [Tablet / Capsule]"_s});
    EXPECT_EQ(fake.authorizeCalls, 1);
    EXPECT_EQ(dialog->doctorMedicines().last(), u"Paracetamol 500mg [Tablet / Capsule]"_s);
    chooseForm(kTablet);
    typeText(search(), u"parac"_s);
    // The new name is offered at once, without loading the list again, and comes after the one
    // that was there before.
    EXPECT_EQ(
        dialog->suggestions(),
        (QStringList {u"Paracetamol 650mg Tablet"_s, u"Paracetamol 500mg [Tablet / Capsule]"_s}));

    // A name the suggestions hold already writes nothing.
    addLine(kTablet, u"Paracetamol 500mg [Tablet / Capsule]"_s);
    addLine(kSyrup, u"Cough Syrup"_s);
    EXPECT_EQ(fake.remembered.size(), 1);
    EXPECT_EQ(dialog->prescribedMedicines().size(), 3);

    // The delete button takes out its own line.
    visibleButtons(u"prescriptionRemoveLine"_s).at(1)->click();
    // Removing index 1 moves the syrup from index 2 to index 1, which the check on its text below
    // relies on. Its 2.5 ml is the dose a syrup gets when the dosage is accepted unchanged.
    settle();
    EXPECT_EQ(dialog->prescribedMedicines().size(), 2);
    EXPECT_TRUE(dialog->prescribedMedicines().at(1).startsWith(u"Cough Syrup  ➔  2.5 ml"_s));
}

// The line is added before its name is written to the catalogue, so a failed write must not take
// the line back. A StateError carries a text meant for the user and is shown as it stands; another
// exception, such as "offline", is replaced by a general message.
TEST_F(PrescriptionDialogTest, AFailedCatalogueWriteKeepsTheLine)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        {"state error",
         std::make_exception_ptr(StateError(u"The queue changed. Reopen this visit."_s)),
         u"The queue changed. Reopen this visit."_s},
        {"other error", std::make_exception_ptr(std::runtime_error("offline")),
         u"Medicine remains in your draft. The suggestion list could not be updated."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the dialog opens and overwritten in the next round, so each round meets its
        // own error.
        fake.rememberError = c.error;
        open();
        addLine(kTablet, u"Azithro 250"_s);
        ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
        EXPECT_EQ(snackBarText(), c.shown);
        EXPECT_EQ(dialog->prescribedMedicines().size(), 1);
        // The name is offered as a suggestion only once its write has succeeded.
        EXPECT_FALSE(dialog->doctorMedicines().contains(u"Azithro 250 [Tablet / Capsule]"_s));
        closeAndForgetDrafts();
    }
}

// Suggestions depend on the chosen form as well as on the text, and a name taken from them is
// already in the clinic's list, so adding it must not write it again.
TEST_F(PrescriptionDialogTest, SuggestsTheClinicsNamesOfTheChosenForm)
{
    open();
    EXPECT_EQ(fake.medicineLoads, 1);
    EXPECT_FALSE(dialog->medicinesFailed());
    EXPECT_EQ(dialog->doctorMedicines(), fake.doctorMedicines);
    chooseForm(kTablet);
    typeText(search(), u"pa"_s);
    EXPECT_EQ(dialog->suggestions(),
              (QStringList {u"Paracetamol 650mg Tablet"_s, u"Pantoprazole 40mg Tablet"_s}));
    chooseForm(kSyrup);
    typeText(search(), u"syr"_s);
    // "syr" is found in the second word of "Cough Syrup", so the match is not bound to the start
    // of the name.
    EXPECT_EQ(dialog->suggestions(), QStringList {u"Cough Syrup"_s});
    search()->clear();
    // An empty search offers nothing rather than the whole list of the form.
    EXPECT_TRUE(dialog->suggestions().isEmpty());

    // Choosing a suggestion adds it, without writing a name the clinic has already.
    chooseForm(kTablet);
    typeText(search(), u"pan"_s);
    // Emits the completer's own signal, as a pick in the list would, so this test needs no visible
    // popup or window focus. The keyboard route has its own test.
    Q_EMIT dialog->findChild<QCompleter *>()->activated(u"Pantoprazole 40mg Tablet"_s);
    answerDosage(true);
    ASSERT_EQ(dialog->prescribedMedicines().size(), 1);
    EXPECT_TRUE(dialog->prescribedMedicines().front().startsWith(
        u"Pantoprazole 40mg Tablet  ➔  1 Tablet (1-0-1)"_s));
    // The check that follows is for something that must not happen; pending events run first so
    // that a late write would be seen.
    settle();
    EXPECT_TRUE(fake.remembered.isEmpty());
}

// Walks the whole path without a mouse: form, search, suggestion, dosage, and back to the dialog.
// The first round adds a line, the second gives up at the dosage.
TEST_F(PrescriptionDialogTest, ASuggestionChosenByKeysOpensOneDosageDialogThatTakesKeys)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == chip(kTablet); }));
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return search()->hasFocus(); }));
    typeText(search(), u"pan"_s);
    QAbstractItemView *list = dialog->findChild<QCompleter *>()->popup();
    // The list has to be open before Down is pressed, otherwise the key would not reach it and no
    // suggestion would be highlighted.
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_Return);
    // Gives a second dosage dialog, opened by the same Return, time to appear before the count.
    settle();

    // The suggestion only: the half-typed word must not ask for a dosage after it.
    QList<MedicineDosageDialog *> asked;
    // Counts the visible dosage dialogs itself, because dosageDialog() returns a single one and
    // would hide a second. Closed dialogs may still be children, so those not visible are skipped.
    for (MedicineDosageDialog *open : dialog->findChildren<MedicineDosageDialog *>()) {
        if (open->isVisible())
            asked.append(open);
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front()->dosage().named, u"Pantoprazole 40mg Tablet"_s);
    ASSERT_TRUE(
        waitUntil([&] { return asked.front()->isAncestorOf(QApplication::focusWidget()); }));

    // Tab leaves the dose chips for the morning, Space leaves the morning out, Enter adds.
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), u"dosageMorning"_s);
    pressKey(Qt::Key_Space);
    // dosage() reflects the choices as they stand now, before Enter accepts them.
    EXPECT_FALSE(asked.front()->dosage().morning);
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dosageDialog() == nullptr; }));
    settle();
    ASSERT_EQ(dialog->prescribedMedicines().size(), 1);
    // The first digit is the morning. Leaving it out turns "1-0-1" with Morning, Night into
    // "0-0-1" with Night.
    EXPECT_TRUE(dialog->prescribedMedicines().front().startsWith(
        u"Pantoprazole 40mg Tablet  ➔  1 Tablet (0-0-1) Night"_s));

    // Esc leaves a second suggestion's dosage without a line.
    // A closed dialog leaves no window active offscreen.
    QApplication::setActiveWindow(dialog);
    // The added line cleared the form, so the second round has to begin at the chip again; Return
    // there chooses the form and passes the focus to the search.
    chip(kTablet)->setFocus();
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return search()->hasFocus(); }));
    typeText(search(), u"para"_s);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dosageDialog() != nullptr; }));
    pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return dosageDialog() == nullptr; }));
    settle();
    // Still the one line from the first round, and Escape has closed the dosage dialog alone, not
    // the prescription behind it.
    EXPECT_EQ(dialog->prescribedMedicines().size(), 1);
    EXPECT_TRUE(dialog->isVisible());
}

// A failed load leaves the dialog usable but without suggestions, and it is reported by a retry
// button in place rather than by the snack bar.
TEST_F(PrescriptionDialogTest, AFailedMedicineLoadOffersNoSuggestionsUntilARetry)
{
    fake.medicinesError = std::make_exception_ptr(std::runtime_error("offline"));
    open();
    EXPECT_TRUE(dialog->medicinesFailed());
    EXPECT_TRUE(dialog->doctorMedicines().isEmpty());
    EXPECT_TRUE(shown(u"prescriptionRetryMedicines"_s));
    EXPECT_EQ(snackBarText(), QString());
    chooseForm(kTablet);
    typeText(search(), u"dolo"_s);
    // Not even the built-in names.
    EXPECT_TRUE(dialog->suggestions().isEmpty());

    // The error is lifted before the click, so the retry is the load that succeeds.
    fake.medicinesError = nullptr;
    button(u"prescriptionRetryMedicines"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loadingMedicines(); }));
    EXPECT_FALSE(shown(u"prescriptionRetryMedicines"_s));
    EXPECT_EQ(dialog->doctorMedicines(), fake.doctorMedicines);
    // Choosing the form again also empties the search, which still held "dolo" from before the
    // retry.
    chooseForm(kTablet);
    typeText(search(), u"pan"_s);
    EXPECT_EQ(dialog->suggestions(), QStringList {u"Pantoprazole 40mg Tablet"_s});
}

// Each save names the revision it builds on, and the revision that comes back is the base of the
// next. The run goes from 0 to 1 to 2. Staff and owner differ just in the message.
TEST_F(PrescriptionDialogTest, SavesTheVisitAgainstItsRevision)
{
    const struct
    {
        const char *name;
        bool owner;
        QString message;
    } cases[] = {
        {"staff", false, u"Visit saved. You can print the saved prescription."_s},
        {"owner", true, u"Visit saved. Linked medicals can view the prescription."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes bring the call counts back to zero; the exact sizes checked below would
        // otherwise include the round before.
        fake = FakePrescriptionActions();
        open(Value(ValueMap {}), c.owner);
        // A visit without medicines is saved like any other.
        button(u"prescriptionSave"_s)->click();
        waitIdle();
        ASSERT_EQ(fake.saves.size(), 1u);
        // The pair holds the lines and the revision the save expects to replace. A token without a
        // visit gives no lines and 0.
        EXPECT_EQ(fake.saves[0], std::make_pair(QStringList {}, qint64(0)));
        EXPECT_EQ(snackBarText(), c.message);
        EXPECT_EQ(dialog->savedRevision(), 1);
        EXPECT_TRUE(button(u"prescriptionPrintSaved"_s)->isEnabled());
        EXPECT_TRUE(fake.printed.empty());

        button(u"prescriptionSave"_s)->click();
        waitIdle();
        ASSERT_EQ(fake.saves.size(), 2u);
        // The second save must send 1, the revision the first one returned. Sending 0 again would
        // not match the stored visit.
        EXPECT_EQ(fake.saves[1].second, 1);
        EXPECT_EQ(dialog->savedRevision(), 2);
        // Two saves, two access checks: permission is asked for each save and not kept from the
        // first.
        EXPECT_EQ(fake.authorizeCalls, 2);
        closeAndForgetDrafts();
    }
}

// Whatever stops a save, the lines, form, half-typed text and revision must stay as they were, so
// that pressing the button again sends the same work. The saves column tells where the attempt
// stopped: 1 when the save itself failed, 0 when access or the queue check ended it earlier.
TEST_F(PrescriptionDialogTest, AFailedSaveKeepsEverythingForARetry)
{
    const struct
    {
        const char *name;
        std::function<void(FakePrescriptionActions &)> fail;
        QString shown;
        int saves;
    } cases[] = {
        {"refused by the save",
         [](FakePrescriptionActions &f) {
             f.saveError = std::make_exception_ptr(
                 StateError(u"This visit changed on another device. Reopen it."_s));
         },
         u"This visit changed on another device. Reopen it."_s, 1},
        {"network",
         [](FakePrescriptionActions &f) {
             f.saveError = std::make_exception_ptr(StoreException(u"unavailable"_s, u"offline"_s));
         },
         u"Visit could not be saved. Your prescription is still here; please retry."_s, 1},
        {"access refused",
         [](FakePrescriptionActions &f) {
             f.authorizeFailure = {1,
                                   std::make_exception_ptr(StateError(
                                       u"You do not have permission to change this queue."_s))};
         },
         u"You do not have permission to change this queue."_s, 0},
        {"queue left", [](FakePrescriptionActions &f) { f.current = false; },
         u"The queue changed. Close and reopen this visit."_s, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakePrescriptionActions();
        open(savedToken(2, {u"Dolo 650 Tablet  ➔  1 Tablet"_s}));
        chooseForm(kSyrup);
        typeText(search(), u"Cough"_s);
        // The failure is arranged after the dialog is open and filled, so it strikes the save and
        // not the opening.
        c.fail(fake);
        button(u"prescriptionSave"_s)->click();
        waitIdle();
        EXPECT_EQ(int(fake.saves.size()), c.saves);
        EXPECT_EQ(snackBarText(), c.shown);
        // "Save & print" and the others stay in sight for the retry.
        EXPECT_TRUE(test::snackBarClearOfButtons(dialog));
        // Still 2, the revision it opened with. Moving on after a failure would make the retry
        // build on a visit that was not stored.
        EXPECT_EQ(dialog->savedRevision(), 2);
        EXPECT_EQ(dialog->prescribedMedicines(), QStringList {u"Dolo 650 Tablet  ➔  1 Tablet"_s});
        EXPECT_EQ(dialog->category(), kSyrup);
        EXPECT_EQ(search()->text(), u"Cough"_s);
        // Once the queue has been left, the button may be disabled, as the visit has to be
        // reopened; the condition leaves that case open. In the other cases a retry must be
        // possible.
        EXPECT_TRUE(button(u"prescriptionSave"_s)->isEnabled() || !fake.current);
        closeAndForgetDrafts();
    }
}

// The print does not use what is on the screen: after the save the visit is loaded again by queue
// and token, and that record is printed. Access is checked once before the save and once more
// before the print.
TEST_F(PrescriptionDialogTest, SaveAndPrintChecksAccessTwiceAndPrintsTheStoredVisit)
{
    open(Value(ValueMap {}), true);
    button(u"prescriptionSavePrint"_s)->click();
    waitIdle();
    EXPECT_EQ(fake.authorizeCalls, 2);
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], std::make_pair(kQueueId, kTokenNumber));
    ASSERT_EQ(fake.printed.size(), 1u);
    EXPECT_EQ(fake.printed[0][u"queueId"], Value(kQueueId));
    // Success stays silent here, while a plain save announces itself.
    EXPECT_EQ(snackBarText(), QString());
    EXPECT_EQ(dialog->savedRevision(), 1);
}

// Stops the chain of save, access check, load and print at a different step in each case. A
// revision of 1 with no load means it ended after the save; a load without a print means the
// loaded visit was refused.
TEST_F(PrescriptionDialogTest, SaveAndPrintStopsWhereTheQueueOrThePatientChanged)
{
    const struct
    {
        const char *name;
        std::function<void(FakePrescriptionActions &)> arrange;
        QString shown;
        qint64 savedRevision;
        std::size_t loads;
    } cases[] = {
        {"queue changes during the save",
         [](FakePrescriptionActions &f) { f.saveGate = Completion<>(); }, QString(), 0, 0},
        {"queue changes before the print",
         [](FakePrescriptionActions &f) { f.leaveQueueAtAuthorize = 2; },
         u"The queue changed. Close and reopen this visit."_s, 1, 0},
        {"another patient's visit",
         [](FakePrescriptionActions &f) { f.savedPatientId = u"patient-2"_s; },
         u"This visit belongs to another patient."_s, 1, 1},
        {"print fails",
         [](FakePrescriptionActions &f) {
             f.printError = std::make_exception_ptr(std::runtime_error("no printer"));
         },
         u"Visit saved, but printing failed. Use Print saved prescription to retry."_s, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakePrescriptionActions();
        c.arrange(fake);
        open();
        button(u"prescriptionSavePrint"_s)->click();
        // Just the first case has a gate. The queue must change after the save has started and
        // before it answers: changed earlier, the dialog would not call the save at all. The late
        // answer is then ignored, so the revision stays 0 and no message appears.
        if (fake.saveGate) {
            ASSERT_TRUE(waitUntil([&] { return !fake.saves.empty(); }));
            fake.current = false;
            fake.saveGate->complete();
        }
        waitIdle();
        EXPECT_EQ(fake.saves.size(), 1u);
        EXPECT_EQ(fake.loads.size(), c.loads);
        EXPECT_EQ(snackBarText(), c.shown);
        EXPECT_EQ(dialog->savedRevision(), c.savedRevision);
        // The message that begins with "Visit saved" belongs to the failed print. The fake counts
        // that attempt, so 1 is expected there although nothing came out; the other cases never
        // reach the printer.
        EXPECT_EQ(fake.printed.size(), c.shown.startsWith(u"Visit saved"_s) ? 1u : 0u);
        closeAndForgetDrafts();
    }
}

TEST_F(PrescriptionDialogTest, ADialogGoneWhileItsVisitPrintsIsLeftAlone)
{
    // The console can close the dialog under a running print: what the print answers later
    // must not reach the dialog.
    fake.printGate = Completion<>();
    open();
    button(u"prescriptionSavePrint"_s)->click();
    // The print has to be under way, held at its gate, before the dialog goes; deleting it earlier
    // would test the save instead.
    ASSERT_TRUE(waitUntil([&] { return !fake.printed.empty(); }));
    delete dialog.data();
    fake.printError = std::make_exception_ptr(std::runtime_error("no printer"));
    fake.printGate->complete();
    // Lets the released print run to its end. If it still used the deleted dialog, this is where
    // that would show.
    settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(fake.saves.size(), 1u);
}

// Prints the stored visit without saving first. The loaded visit must belong to the patient on
// screen, and a failed load shows either the StateError's own text or a general message.
TEST_F(PrescriptionDialogTest, PrintsTheSavedPrescriptionOfThisToken)
{
    const struct
    {
        const char *name;
        std::function<void(FakePrescriptionActions &)> arrange;
        QString shown;
        std::size_t printed;
    } cases[] = {
        {"prints", [](FakePrescriptionActions &) {}, QString(), 1},
        {"load fails",
         [](FakePrescriptionActions &f) {
             f.loadError = std::make_exception_ptr(std::runtime_error("offline"));
         },
         u"Could not load the saved prescription. Please retry."_s, 0},
        {"state error",
         [](FakePrescriptionActions &f) {
             f.loadError
                 = std::make_exception_ptr(StateError(u"This visit has not been saved yet."_s));
         },
         u"This visit has not been saved yet."_s, 0},
        {"another patient", [](FakePrescriptionActions &f) { f.savedPatientId = u"patient-2"_s; },
         u"This visit belongs to another patient."_s, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakePrescriptionActions();
        fake.nextRevision = 3;
        c.arrange(fake);
        open(savedToken(2, {}));
        button(u"prescriptionPrintSaved"_s)->click();
        waitIdle();
        // One check, for the print. Save and print needs two because it also saves.
        EXPECT_EQ(fake.authorizeCalls, 1);
        EXPECT_EQ(fake.printed.size(), c.printed);
        EXPECT_EQ(snackBarText(), c.shown);
        // The button comes back after a failure as well, so the print can be tried again.
        EXPECT_TRUE(button(u"prescriptionPrintSaved"_s)->isEnabled());
        closeAndForgetDrafts();
    }
}

// An earlier visit is loaded by the queue id and token in its own history record, not by those of
// the token that is open.
TEST_F(PrescriptionDialogTest, ReprintsAnEarlierVisitFromTheHistory)
{
    open();
    const Value record(ValueMap {{u"businessId"_s, ownerUid},
                                 {u"patientId"_s, kPatientId},
                                 {u"queueId"_s, QString(ownerUid + u"_2026-03-01"_s)},
                                 {u"tokenNumber"_s, 4},
                                 {u"revision"_s, 1},
                                 {u"date"_s, u"2026-03-01"_s},
                                 {u"patientName"_s, u"Asha Devi"_s},
                                 {u"medicines"_s, u""_s},
                                 {u"timestamp"_s, Timestamp::fromMSecs(1'772'000'000'000)}});
    fake.history.push(querySnapshot(u"patients_history/owner-1/patients/patient-1/visits"_s,
                                    {{ownerUid + u"_2026-03-01_4"_s, record}}));
    ASSERT_EQ(dialog->historyPanel()->records()->size(), 1u);
    // value(0) gives a null pointer for an empty list, so a missing button fails the next
    // assertion instead of reading past the end.
    QPushButton *reprint = visibleButtons(u"historyReprint"_s).value(0);
    ASSERT_NE(reprint, nullptr);
    ASSERT_TRUE(reprint->isEnabled());
    reprint->click();
    waitIdle();
    ASSERT_EQ(fake.loads.size(), 1u);
    // Token 4 and the queue of 2026-03-01 come from the record pushed above.
    EXPECT_EQ(fake.loads[0], std::make_pair(QString(ownerUid + u"_2026-03-01"_s), qint64(4)));
    ASSERT_EQ(fake.printed.size(), 1u);
    EXPECT_EQ(fake.printed[0][u"queueDate"], Value(u"2026-03-01"_s));

    // Another patient's visit is refused and the panel reports it.
    fake.savedPatientId = u"patient-2"_s;
    visibleButtons(u"historyReprint"_s).value(0)->click();
    ASSERT_TRUE(waitUntil(
        [&] { return snackBarText() == u"Could not print the saved visit. Please retry."_s; }));
    // Still the one from the first reprint: the refused visit was stopped before the printer.
    EXPECT_EQ(fake.printed.size(), 1u);
}

// Holds a save open and tries the other ways to act: the buttons, the editing area, a reprint and
// closing the dialog. The same controls must work again once the save has answered.
TEST_F(PrescriptionDialogTest, NothingElseStartsWhileAVisitIsBeingSaved)
{
    open(savedToken(1, {u"Dolo 650 Tablet  ➔  1 Tablet"_s}));
    fake.history.push(querySnapshot(u"patients_history/owner-1/patients/patient-1/visits"_s, {}));
    fake.saveGate = Completion<>();
    button(u"prescriptionSave"_s)->click();
    // Access is checked before the save is called, so the call may come some time after the click.
    // The state is read only when the save is known to be waiting at its gate.
    ASSERT_TRUE(waitUntil([&] { return !fake.saves.empty(); }));
    EXPECT_TRUE(dialog->saving());
    EXPECT_EQ(button(u"prescriptionSave"_s)->text(), u"Saving..."_s);
    for (const char *name : {"prescriptionClose", "prescriptionSave", "prescriptionSavePrint",
                             "prescriptionPrintSaved"})
        EXPECT_FALSE(button(QString::fromUtf8(name))->isEnabled()) << name;
    EXPECT_FALSE(part(u"prescriptionEditing"_s)->isEnabled());
    EXPECT_FALSE(dialog->historyPanel()->reprintEnabled());
    // Both ways out are tried, the key and a direct reject(), because a disabled close button
    // alone would stop neither.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->reject();
    settle();
    EXPECT_TRUE(dialog->isVisible());

    fake.saveGate->complete();
    waitIdle();
    EXPECT_EQ(button(u"prescriptionSave"_s)->text(), u"Save visit"_s);
    EXPECT_TRUE(part(u"prescriptionEditing"_s)->isEnabled());
    EXPECT_TRUE(dialog->historyPanel()->reprintEnabled());
    // The same key now closes the dialog, which shows that the earlier refusal came from the
    // running save.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return opened->done(); }));
}

TEST_F(PrescriptionDialogTest, TheKeyboardStartsOnTheFormsAndEnterNeverClosesTheDialog)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == chip(kTablet); }));
    // Return on a chip chooses the form like a click would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog->category(), kTablet);
    ASSERT_TRUE(waitUntil([&] { return search()->hasFocus(); }));
    // Enter on an empty search adds nothing and leaves the dialog open.
    QTest::keyClick(search(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(dialog->isVisible());
    // In a QDialog, Enter can press a default button. No save here shows that the key in the
    // search field did not reach one.
    EXPECT_TRUE(fake.saves.empty());
    EXPECT_EQ(dosageDialog(), nullptr);
    QTest::keyClick(search(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return opened->done(); }));
}

// The microphone lies inside the search field and is usable only with a form chosen, as the search
// is. When dictation cannot start, the reason is shown and typing must still work.
TEST_F(PrescriptionDialogTest, TheSearchMicrophoneWaitsForAFormAndSaysWhenVoiceInputIsUnavailable)
{
    // No recogniser is set up in these tests: dictation is unavailable, as on a computer
    // without a microphone.
    open();
    auto *microphone = search()->findChild<SpeechInputButton *>();
    ASSERT_TRUE(microphone);
    // The button sits within the field and starts in its left quarter, so it must not be laid out
    // beside or beyond the text.
    EXPECT_TRUE(search()->rect().contains(microphone->geometry()));
    EXPECT_LT(microphone->x(), search()->width() / 4);
    EXPECT_FALSE(microphone->isEnabled());
    EXPECT_EQ(microphone->controller(), search());

    chooseForm(kTablet);
    ASSERT_TRUE(microphone->isEnabled());
    microphone->microphone()->click();
    const QString unavailable
        = u"Voice input is unavailable. Check microphone permission and speech recognition in "
          u"device settings, or type the medicine name."_s;
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == unavailable; }));
    // The snack bar passes, so the button keeps the reason in its tooltip.
    EXPECT_EQ(microphone->toolTip(), unavailable);
    EXPECT_EQ(microphone->ink(), ColourRole::Attention);
    keepScreenshot(dialog, u"prescription_dictation_unavailable"_s);

    // The doctor types instead.
    search()->setFocus();
    typeText(search(), u"Para"_s);
    EXPECT_EQ(search()->text(), u"Para"_s);
    // On failure the list of suggestions is printed, which tells a wrong list from an empty one.
    EXPECT_TRUE(dialog->suggestions().contains(u"Paracetamol 650mg Tablet"_s))
        << dialog->suggestions().join(u" | "_s).toStdString();
}

// Closes a dialog with unsaved changes, opens the same token again and restores them. The restored
// work is then saved, which must remove the draft it came from.
TEST_F(PrescriptionDialogTest, AClosedDialogsWorkComesBackAsADraft)
{
    // The fake answers the save with 2, one above the revision the token is opened at.
    fake.nextRevision = 2;
    open(savedToken(1, {u"Dolo 650 Tablet  ➔  1 Tablet"_s, u"Cough Syrup  ➔  5 ml"_s}));
    visibleButtons(u"prescriptionRemoveLine"_s).at(0)->click();
    chooseForm(kTablet);
    typeText(search(), u"Azi"_s);
    button(u"prescriptionClose"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return opened->done(); }));
    // The closed dialog has to be gone and its draft fully written before the next open looks for
    // one; otherwise the offer might not be there yet.
    flushDeferredDeletes();
    runTask(drafts.whenIdle());

    open(savedToken(1, {u"Dolo 650 Tablet  ➔  1 Tablet"_s, u"Cough Syrup  ➔  5 ml"_s}));
    ASSERT_TRUE(dialog->draftController()->hasRestoreOffer());
    // Nothing is added or saved while the stored draft waits for a decision.
    button(u"prescriptionSave"_s)->click();
    settle();
    EXPECT_TRUE(fake.saves.empty());
    button(u"privateDraftRestoreButton"_s)->click();
    settle();
    EXPECT_EQ(dialog->prescribedMedicines(), QStringList {u"Cough Syrup  ➔  5 ml"_s});
    EXPECT_EQ(dialog->category(), kTablet);
    EXPECT_EQ(search()->text(), u"Azi"_s);

    // Saving removes the draft and drafts on against the saved revision.
    button(u"prescriptionSave"_s)->click();
    waitIdle();
    runTask(drafts.whenIdle());
    // Builds the key of the old draft by hand. The last argument is the base revision, 1, under
    // which the work was kept before the save; finding nothing there proves the removal.
    const PrivateDraftScope stored(ownerUid, ownerUid, u"prescription"_s,
                                   kQueueId + u"/7/"_s + kPatientId, 1);
    EXPECT_EQ(runTask(drafts.load(stored)), std::nullopt);
    EXPECT_EQ(dialog->savedRevision(), 2);
    // Later changes are drafted against revision 2. Left at 1, they would be tied to a visit that
    // has since been replaced.
    EXPECT_EQ(dialog->draftController()->scope().baseRevision(), 2);
}

// A stored draft is read field by field, and what does not fit falls away: entries that are not
// text, lines beyond 100, a search that is a number, an unknown form. A form counts only if
// formChosen is a real boolean, so the text "true" leaves none chosen. Another patient's draft
// changes nothing, and the line "Old" stays.
TEST_F(PrescriptionDialogTest, ARestoredDraftKeepsOnlyWhatFitsThisVisit)
{
    ValueList many;
    for (int i = 0; i < 150; ++i)
        many.push_back(u"Line %1"_s.arg(i));
    many.insert(many.begin() + 3, Value(42));
    const struct
    {
        const char *name;
        ValueMap draft;
        QStringList lines;
        std::optional<QString> category;
        QString search;
    } cases[] = {
        {"first 100 text lines",
         {{u"medicines"_s, many},
          {u"search"_s, u"Dol"_s},
          {u"category"_s, kDrops},
          {u"formChosen"_s, true},
          {u"patientId"_s, kPatientId}},
         [] {
             // The lambda is called on the spot, so the expected list can be built by a loop
             // inside the table.
             QStringList first;
             for (int i = 0; i < 100; ++i)
                 first.append(u"Line %1"_s.arg(i));
             return first;
         }(),
         kDrops,
         u"Dol"_s},
        {"unknown form",
         {{u"medicines"_s, ValueList {Value(u"A"_s)}},
          {u"search"_s, 5},
          {u"category"_s, u"Spray"_s},
          {u"formChosen"_s, true},
          {u"patientId"_s, kPatientId}},
         {u"A"_s},
         std::nullopt,
         QString()},
        {"form not chosen",
         {{u"medicines"_s, ValueList {}},
          {u"search"_s, u"x"_s},
          {u"category"_s, kDrops},
          {u"formChosen"_s, u"true"_s},
          {u"patientId"_s, kPatientId}},
         {},
         std::nullopt,
         u"x"_s},
        {"another patient",
         {{u"medicines"_s, ValueList {Value(u"B"_s)}},
          {u"search"_s, u"y"_s},
          {u"category"_s, kDrops},
          {u"formChosen"_s, true},
          {u"patientId"_s, u"patient-2"_s}},
         {u"Old"_s},
         std::nullopt,
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The draft must be stored before the dialog opens, because the offer to restore it is
        // checked right after opening.
        storeDraft(c.draft);
        open(savedToken(0, {u"Old"_s}));
        // The offer appears in each case, even for another patient's draft; it is the restore that
        // decides what may be taken over.
        ASSERT_TRUE(dialog->draftController()->hasRestoreOffer());
        button(u"privateDraftRestoreButton"_s)->click();
        settle();
        // Restoring replaces the lines and does not merge them: a draft with an empty list leaves
        // no line, although the token brought "Old".
        EXPECT_EQ(dialog->prescribedMedicines(), c.lines);
        EXPECT_EQ(dialog->category(), c.category);
        EXPECT_EQ(search()->text(), c.search);
        closeAndForgetDrafts();
    }
}

} // namespace
} // namespace parvelo::prescription_dialog_test
