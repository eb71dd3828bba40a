/*
 * Drives the patient details dialog through its own widgets and checks what it shows, what it
 * hands to the save callback and when it closes. Each test starts the dialog as a task over a
 * shared host widget, with a callback that records every save and keeps it waiting until the test
 * answers it. The task's probe then tells whether the dialog has ended and with which result.
 * Effects that arrive through the event loop are waited for before they are checked. One dialog
 * has to finish and be deleted before the next is opened, because a dialog is found by searching
 * the host's children.
 */
#include "ui/consultation/patient_details_dialog.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_vitals_fields.h"
#include "ui/theme/palette.h"

#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::patient_details_dialog_test {
namespace {

using test::startTask;

/// A token as the live queue holds it; numbers where older clients stored them.
ValueMap tokenOf(bool linked)
{
    // The mix of types is deliberate input: 35 and 72 are integers, 62.5 is a double and the rest
    // is text. Blood sugar is present but null while rbs is absent altogether, so both ways of
    // having no value are covered.
    ValueMap token {
        {u"tokenNumber"_s, 4},
        {u"customerName"_s, u"Ravi Kumar"_s},
        {u"customerPhone"_s, u"9876543210"_s},
        {u"age"_s, 35},
        {u"gender"_s, u"Male"_s},
        {u"address"_s, u"Gali 4, Rampur"_s},
        {u"weight"_s, 62.5},
        {u"bp"_s, u"120/80"_s},
        {u"pulse"_s, 72},
        {u"spo2"_s, u"98"_s},
        {u"bloodSugar"_s, Value()},
    };
    // The patient id is the only difference between the two tokens, so whatever the dialog does
    // differently follows from it.
    if (linked)
        token.insert(u"patientId"_s, u"p1"_s);
    return token;
}

/// The save callback: each call is kept, and answers once the test decides.
struct Saves
{
    // Held through a shared pointer, so a call keeps its address while the vector grows and stays
    // alive for the coroutine that recorded it.
    struct Call
    {
        QMap<QString, QString> values;
        // Copies of a completion share one outcome, so answering this one resumes the coroutine
        // that waits on its own copy.
        Completion<> answer;
    };
    std::vector<std::shared_ptr<Call>> calls;

    PatientDetailsSave callback()
    {
        // The lambda is a coroutine, and its captured pointer lives in the closure, not in the
        // coroutine frame. After the await nothing captured is touched, so the closure need not
        // outlive the wait.
        return [this](QMap<QString, QString> values) -> QCoro::Task<> {
            auto call = std::make_shared<Call>();
            call->values = std::move(values);
            // Recorded before the await, so a test can see the call and its values while the save
            // is still running.
            calls.push_back(call);
            const Completion<> answer = call->answer;
            co_await answer;
        };
    }
};

class PatientDetailsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen.resize(900, 760);
        screen.show();
    }

    // The order counts: a running save holds the dialog open against Escape and close, so saves
    // are answered before the dialogs are rejected. Calls that a test has already answered are
    // completed a second time here, which therefore has to be harmless.
    void TearDown() override
    {
        // Saves still waiting end, so that no dialog waits on them for ever.
        for (const auto &call : saves.calls)
            call->answer.complete();
        for (auto *dialog : screen.findChildren<PatientDetailsDialog *>())
            dialog->reject();
        // The probe is null if no dialog was ever opened. Otherwise the task has to end here,
        // while the host and the recorded saves it refers to still exist.
        if (probe) {
            EXPECT_TRUE(waitUntil([&] { return probe->done(); }));
        }
        flushDeferredDeletes();
    }

    // Replaces the probe, so the previous dialog's task must be finished first. Returns null if no
    // dialog turns up in time, which is why callers assert the pointer before they use it.
    PatientDetailsDialog *open(const ValueMap &token)
    {
        probe = startTask(showPatientDetailsDialog(&screen, token, saves.callback()));
        PatientDetailsDialog *dialog = nullptr;
        // The assignment inside the condition is intended: it keeps the pointer that was found,
        // and a null one makes the wait go on.
        EXPECT_TRUE(
            waitUntil([&] { return (dialog = screen.findChild<PatientDetailsDialog *>()); }));
        EXPECT_TRUE(waitUntil([&] { return dialog && dialog->isVisible(); }));
        return dialog;
    }

    // The address is not one of the line edits that field() hands out, so it is read through the
    // demographics group.
    static QString text(PatientDetailsDialog *dialog, const QString &key)
    {
        return key == u"address" ? dialog->demographics()->address() : dialog->field(key)->text();
    }

    // The label is used without a null check, so the dialog must own it even when there is no
    // error. Asking for visibility relative to the dialog makes a hidden label count as no error,
    // whatever text it still holds.
    static QString errorText(PatientDetailsDialog *dialog)
    {
        auto *line = dialog->findChild<QLabel *>(u"patientDetailsError"_s);
        return line->isVisibleTo(dialog) ? line->text() : QString();
    }

    // Parent of every dialog. It is declared first and so destroyed last, after the probe and the
    // recorded saves.
    QWidget screen;
    Saves saves;
    // Null until the first open(). The task's result is empty when the dialog was dismissed and
    // true when a save went through.
    std::shared_ptr<TaskProbe<std::optional<bool>>> probe;
};

// Both kinds of token run through the same checks, so the read-only state, the text colour, the
// note and the first focus are compared for linked and unlinked visits alike.
TEST_F(PatientDetailsDialogTest, ALinkedTokenShowsItsValuesAsTextWithNameAndMobileFixed)
{
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "unlinked");
        PatientDetailsDialog *dialog = open(tokenOf(linked));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), u"Update Patient Info"_s);
        // Numbers must appear as plain text, 35 as "35" and 62.5 as "62.5". The null blood sugar
        // and the absent rbs must both come out as empty fields.
        const struct
        {
            const char *key;
            const char *shown;
        } expected[] = {
            {"customerName", "Ravi Kumar"},
            {"customerPhone", "9876543210"},
            {"age", "35"},
            {"weight", "62.5"},
            {"bp", "120/80"},
            {"address", "Gali 4, Rampur"},
            {"pulse", "72"},
            {"spo2", "98"},
            {"bloodSugar", ""},
            {"rbs", ""},
        };
        for (const auto &field : expected)
            EXPECT_EQ(text(dialog, QString::fromUtf8(field.key)), QString::fromUtf8(field.shown))
                << field.key;
        EXPECT_EQ(dialog->gender(), u"Male"_s);
        EXPECT_EQ(dialog->demographics()->gender(), u"Male"_s);
        EXPECT_EQ(dialog->field(u"customerName"_s)->isReadOnly(), linked);
        EXPECT_EQ(dialog->field(u"customerPhone"_s)->isReadOnly(), linked);
        EXPECT_FALSE(dialog->field(u"age"_s)->isReadOnly());
        // A fixed identity never looks editable: its text is muted, the rest as typed.
        for (const char *key : {"customerName", "customerPhone", "age"}) {
            QLineEdit *input = dialog->field(QString::fromUtf8(key));
            // A widget gets its final palette only when it is polished, so the colour is not
            // reliable before this call.
            input->ensurePolished();
            // qstrcmp gives 0 for equal strings, so age is never fixed. With a linked token the
            // three keys give true, true, false; with an unlinked one all three give false.
            const bool fixed = linked && qstrcmp(key, "age") != 0;
            EXPECT_EQ(input->palette().color(QPalette::Text),
                      paletteColour(fixed ? ColourRole::MutedText : ColourRole::Text))
                << key;
        }
        // An unlinked visit must have no such label at all, not just a hidden one, so looking for
        // the child is enough.
        auto *note = dialog->findChild<QLabel *>(u"patientDetailsLinkedNote"_s);
        EXPECT_EQ(note != nullptr, linked);
        if (note) {
            EXPECT_EQ(
                note->text(),
                u"This visit is linked to a patient. Name and mobile are fixed for this visit."_s);
        }
        // The keyboard starts at the first input it may change.
        EXPECT_TRUE(waitUntil([&] {
            return QApplication::focusWidget()
                == dialog->field(linked ? u"age"_s : u"customerName"_s);
        }));
        if (linked)
            test::keepScreenshot(dialog, u"patient_details_dialog"_s);

        // Leaves an unsaved edit behind, to show that Escape still closes at once, with an empty
        // result and without a save.
        QTest::keyClicks(dialog->field(u"age"_s), u"x"_s);
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        EXPECT_EQ(probe->result(), std::nullopt);
        EXPECT_TRUE(saves.calls.empty());
        // The closed dialog has to be gone before the next pass, or the search in open() could
        // return it in place of the new one.
        flushDeferredDeletes();
    }
}

TEST_F(PatientDetailsDialogTest, SavingSendsEveryTrimmedFieldOnceAndClosesWithTrue)
{
    PatientDetailsDialog *dialog = open(tokenOf(true));
    ASSERT_TRUE(dialog);
    // The blanks around the values check the trimming: "  130/85 " has to arrive as "130/85". The
    // cleared spo2 has to be sent as an empty string, not left out.
    dialog->field(u"bp"_s)->setText(u"  130/85 "_s);
    dialog->field(u"spo2"_s)->clear();
    dialog->demographics()->setAddress(u"  Gali 5  "_s);
    // Two quick presses send one save.
    dialog->saveButton()->click();
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !saves.calls.empty(); }));
    EXPECT_EQ(saves.calls.size(), 1U);
    EXPECT_TRUE(dialog->saving());
    EXPECT_EQ(dialog->saveButton()->text(), u"Saving..."_s);
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->field(u"age"_s)->isEnabled());
    // Neither Escape nor the close button ends a running save.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    // Maps compare as a whole, so a missing or an extra key fails too. The fields without a value
    // are sent as empty strings, and the fixed name and mobile go along with the rest.
    const QMap<QString, QString> expected {
        {u"customerName"_s, u"Ravi Kumar"_s},
        {u"customerPhone"_s, u"9876543210"_s},
        {u"age"_s, u"35"_s},
        {u"gender"_s, u"Male"_s},
        {u"weight"_s, u"62.5"_s},
        {u"bp"_s, u"130/85"_s},
        {u"address"_s, u"Gali 5"_s},
        {u"pulse"_s, u"72"_s},
        {u"spo2"_s, u""_s},
        {u"bloodSugar"_s, u""_s},
        {u"rbs"_s, u""_s},
    };
    EXPECT_EQ(saves.calls.front()->values, expected);
    // Only this answer lets the dialog close, and the task then ends with true.
    saves.calls.front()->answer.complete();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result(), std::optional(true));
}

// Two failures follow each other in one dialog. A StateError's message is shown word for word,
// while another exception gives a general text that hides its own wording.
TEST_F(PatientDetailsDialogTest, ARefusalIsShownAndTheTypedValuesStay)
{
    struct Case
    {
        const char *name;
        std::exception_ptr failure;
        QString shown;
    };
    const Case cases[] = {
        {"the service's text",
         std::make_exception_ptr(StateError(u"Enter a name and a valid 10-digit mobile number."_s)),
         u"Enter a name and a valid 10-digit mobile number."_s},
        {"a lost connection", std::make_exception_ptr(std::runtime_error("socket closed")),
         u"Could not save patient details. Please retry."_s},
    };
    PatientDetailsDialog *dialog = open(tokenOf(false));
    ASSERT_TRUE(dialog);
    // Five digits are too few for a mobile number, yet the save still reaches the callback: the
    // dialog leaves this check to the service and shows its refusal.
    dialog->field(u"customerPhone"_s)->setText(u"98765"_s);
    dialog->field(u"rbs"_s)->setText(u"140"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier calls stay in the list, so each case waits for one more than before: 1 in the
        // first pass and 2 in the second.
        const size_t before = saves.calls.size();
        dialog->saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return saves.calls.size() == before + 1; }));
        saves.calls.back()->answer.fail(c.failure);
        ASSERT_TRUE(waitUntil([&] { return !dialog->saving(); }));
        EXPECT_EQ(errorText(dialog), c.shown);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->saveButton()->isEnabled());
        EXPECT_EQ(dialog->saveButton()->text(), u"Save"_s);
        EXPECT_EQ(dialog->field(u"customerPhone"_s)->text(), u"98765"_s);
        EXPECT_EQ(dialog->field(u"rbs"_s)->text(), u"140"_s);
        EXPECT_EQ(dialog->gender(), u"Male"_s);
    }
    // A refusal does not end the dialog's task. TearDown dismisses the dialog that is still open.
    EXPECT_FALSE(probe->done());
}

// Each token lacks something required, and the same message has to appear with the focus on the
// first field at fault.
TEST_F(PatientDetailsDialogTest, NameGenderAndAddressAreRequiredBeforeAnySave)
{
    struct Case
    {
        const char *name;
        ValueMap token;
        /// The field that has the keyboard after the message: the first one it names.
        std::function<QWidget *(PatientDetailsDialog *)> focused;
    };
    const auto genderField
        = [](PatientDetailsDialog *d) -> QWidget * { return d->demographics()->genderInput(); };
    // The spelling is matched exactly: "male" is not the offered "Male" and so counts as no gender
    // chosen.
    ValueMap otherGender = tokenOf(false);
    otherGender.insert(u"gender"_s, u"male"_s);
    ValueMap noGender = tokenOf(false);
    noGender.remove(u"gender");
    // Three blanks are a name only until they are trimmed, so this has to be refused like an empty
    // one.
    ValueMap blankName = tokenOf(false);
    blankName.insert(u"customerName"_s, u"   "_s);
    ValueMap noAddress = tokenOf(false);
    noAddress.remove(u"address");
    // Starts from the token without a gender, so all three required values are missing and the
    // focus must go to the name, the first of them.
    ValueMap nothing = noGender;
    nothing.insert(u"customerName"_s, u""_s);
    nothing.remove(u"address");
    const Case cases[] = {
        {"a gender of another spelling", otherGender, genderField},
        {"no gender", noGender, genderField},
        {"a blank name", blankName,
         [](PatientDetailsDialog *d) -> QWidget * { return d->field(u"customerName"_s); }},
        {"no address", noAddress,
         [](PatientDetailsDialog *d) -> QWidget * { return d->demographics()->addressInput(); }},
        {"nothing of the three", nothing,
         [](PatientDetailsDialog *d) -> QWidget * { return d->field(u"customerName"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PatientDetailsDialog *dialog = open(c.token);
        ASSERT_TRUE(dialog);
        // The window's own activation arrives later offscreen and would put the focus back.
        settle();
        QApplication::setActiveWindow(dialog);
        // The focus starts on the save button, so finding it on a field afterwards proves that the
        // refusal moved it.
        dialog->saveButton()->setFocus();
        QTest::keyClick(dialog->saveButton(), Qt::Key_Return);
        EXPECT_TRUE(waitUntil(
            [&] { return errorText(dialog) == u"Enter the patient name, gender and address."_s; }));
        // Gives a save that was wrongly started the time to be recorded before the list is checked
        // for being empty.
        settle();
        EXPECT_TRUE(saves.calls.empty());
        // Asks the dialog and not the application, since a window remembers its focus widget even
        // while it is not the active one.
        EXPECT_EQ(dialog->focusWidget(), c.focused(dialog));
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        flushDeferredDeletes();
    }

    // Choosing the missing gender lets the same dialog save.
    PatientDetailsDialog *dialog = open(noGender);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->gender(), std::nullopt);
    QComboBox *gender = dialog->demographics()->genderInput();
    const int female = gender->findText(u"Female"_s);
    // Setting the index from code does not emit activated, which Qt sends only for a user's
    // choice, so the signal is raised by hand afterwards.
    gender->setCurrentIndex(female);
    Q_EMIT gender->activated(female); // as a choice by the user
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !saves.calls.empty(); }));
    EXPECT_EQ(saves.calls.front()->values.value(u"gender"_s), u"Female"_s);
}

// Uses an unlinked token, whose name and mobile can be edited, so the walk begins at the name,
// where the dialog puts the first focus.
TEST_F(PatientDetailsDialogTest, EnterWalksTheFormAndEndsOnSave)
{
    PatientDetailsDialog *dialog = open(tokenOf(false));
    ASSERT_TRUE(dialog);
    QWidget *expected[] = {dialog->field(u"customerPhone"_s), dialog->field(u"age"_s),
                           dialog->demographics()->genderInput()};
    for (QWidget *next : expected) {
        // The key goes to whatever has the focus now, so each step starts where the last one ended
        // and a wrong turn shows up at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == next; }))
            << next->objectName().toStdString();
    }
    // The second walk starts from the address, with the focus set by hand, so the step from gender
    // to address is not covered here.
    dialog->demographics()->addressInput()->setFocus();
    const std::vector<QWidget *> rest = {dialog->field(u"weight"_s),
                                         dialog->field(u"bp"_s),
                                         dialog->vitals()->pulseInput(),
                                         dialog->vitals()->spo2Input(),
                                         dialog->vitals()->bloodSugarInput(),
                                         dialog->vitals()->rbsInput(),
                                         dialog->saveButton()};
    for (QWidget *next : rest) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == next; }))
            << next->objectName().toStdString();
    }
    // The token is complete, so Enter on the button starts a save at once. It is left unanswered
    // for TearDown to end.
    QTest::keyClick(dialog->saveButton(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return saves.calls.size() == 1; }));
}

} // namespace
} // namespace parvelo::patient_details_dialog_test
