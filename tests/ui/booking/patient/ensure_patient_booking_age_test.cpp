/*
 * Runs ensurePatientBookingAge as a task against a stored patient register and checks when a typed
 * age is let through, refused, or put to the user in a dialog. Each test starts the task with
 * ensure(), plays the user if a dialog is due, and then reads the outcome through the probe. That
 * outcome is a selection, an empty optional when the booking does not go on, or a thrown
 * UserFacingError. Tests that expect or forbid a write also read the record back, since the
 * returned selection alone does not show what was saved.
 */
#include "ui/booking/patient/ensure_patient_booking_age.h"

#include "platform/errors.h"
#include "support/drivers/typing.h"
#include "support/fixtures/patient_booking_world.h"
#include "support/thrown_message.h"
#include "ui/booking/patient/confirm_patient_age_dialog.h"
#include "ui/booking/patient/patient_age_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::ensure_patient_booking_age_test {
namespace {

using namespace test;

class EnsurePatientBookingAgeTest : public PatientBookingWorld
{
public:
    using Probe = TaskProbe<std::optional<PatientSelection>>;

    // Starts the task and returns at once, so that a test can act on the dialog while the task is
    // still waiting. A new call replaces the probe of the one before.
    void ensure(const QString &typedAge, const QString &typedName, const PatientSelection &chosen,
                std::optional<PatientSelection> preview = std::nullopt)
    {
        // The lambda reads inputsUnchanged through this whenever the task asks, so a test can
        // still change the answer after the start.
        probe = std::make_unique<Probe>(ensurePatientBookingAge(
            form, [this] { return inputsUnchanged; }, *client, typedAge, typedName, chosen,
            std::move(preview)));
    }

    ConfirmPatientAgeDialog *dialog() { return waitForDialog<ConfirmPatientAgeDialog>(); }

    static QString message(ConfirmPatientAgeDialog *dialog)
    {
        // The label is found by object name. The dialog must not be null, so callers assert it
        // first.
        return dialog->findChild<QLabel *>(u"confirmPatientAgeMessage"_s)->text();
    }

    static QPushButton *button(ConfirmPatientAgeDialog *dialog, const QString &name)
    {
        return dialog->findChild<QPushButton *>(name);
    }

    // For runs that are expected to return. If the task threw, probe->result() throws it again, so
    // the tests of refusals wait for done() themselves and call it inside thrownMessage.
    std::optional<PatientSelection> result()
    {
        EXPECT_TRUE(waitUntil([&] { return probe->done(); }));
        return probe->result();
    }

    // What the task hears when it asks whether the form is still as it was. False makes it end
    // with an empty result.
    bool inputsUnchanged = true;
    std::unique_ptr<Probe> probe;
};

// An age is a correction only when it is typed for the chosen person and differs from what the
// form was filled with. So 43 typed for Sunita leaves Asha Devi's 42 alone, and 42 kept from the
// autofill gives way to the newer 44. What comes back is the chosen record, not the typed values.
TEST_F(EnsurePatientBookingAgeTest, ARecordWhoseAgeStandsIsReturnedWithoutADialog)
{
    const PatientSelection saved = selection(u"p1"_s, u"Asha Devi"_s, u"42"_s);
    // Passed as the preview: the record as it stood when the form was filled in from it.
    const PatientSelection autofilled = selection(u"p1"_s, u"Asha Devi"_s, u"42"_s);
    const struct
    {
        const char *name;
        QString typedAge;
        QString typedName;
        PatientSelection chosen;
        std::optional<PatientSelection> preview;
    } cases[] = {
        {"same age, name in other case and spacing", u"42"_s, u"  asha   DEVI "_s, saved, {}},
        {"age left empty", QString(), u"Asha Devi"_s, saved, {}},
        {"another person's name", u"43"_s, u"Sunita"_s, saved, {}},
        {"autofilled age kept, record changed since to 44", u"42"_s, u"Asha Devi"_s,
         selection(u"p1"_s, u"Asha Devi"_s, u"44"_s), autofilled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ensure(c.typedAge, c.typedName, c.chosen, c.preview);
        EXPECT_EQ(result(), std::optional(c.chosen));
        EXPECT_FALSE(form->findChild<ConfirmPatientAgeDialog *>());
    }
}

// In the second row the autofill showed 42, the record now says 44 and the user typed 43. The
// typed age matches neither, so it was a correction to details that are out of date, and the task
// asks for a new search instead of a confirmation.
TEST_F(EnsurePatientBookingAgeTest, RefusalsBeforeAnyDialog)
{
    const struct
    {
        const char *name;
        PatientSelection chosen;
        QString typedAge;
        std::optional<PatientSelection> preview;
        QString message;
    } cases[] = {
        {"stored age not a number",
         selection(u"p1"_s, u"Asha Devi"_s, u"abc"_s),
         u"42"_s,
         {},
         u"Patient age must be a whole number from 0 to 130."_s},
        {"third age for a record changed since autofill",
         selection(u"p1"_s, u"Asha Devi"_s, u"44"_s), u"43"_s,
         selection(u"p1"_s, u"Asha Devi"_s, u"42"_s),
         u"Patient details changed at another counter. Search again."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ensure(c.typedAge, u"Asha Devi"_s, c.chosen, c.preview);
        // Waits here rather than in result(), which would let the exception out before
        // thrownMessage can catch it.
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        EXPECT_EQ(thrownMessage<UserFacingError>([&] { probe->result(); }), c.message);
        EXPECT_FALSE(form->findChild<ConfirmPatientAgeDialog *>());
    }
}

TEST_F(EnsurePatientBookingAgeTest, ACorrectedAgeIsConfirmedFromTheKeyboardAndStored)
{
    // The stored record has to agree with the chosen one, or the save would be refused as changed
    // at another counter.
    putPatient(u"p1"_s, u"Asha Devi"_s, u"42"_s);
    // The typed name differs from the saved one only in case, so 43 counts as a correction of 42
    // and is already in the dialog's field.
    ensure(u"43"_s, u"asha devi"_s, selection(u"p1"_s, u"Asha Devi"_s, u"42"_s));
    ConfirmPatientAgeDialog *shown = dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), u"Confirm patient age / मरीज की उम्र"_s);
    EXPECT_EQ(shown->findChild<QLabel *>(u"confirmPatientAgePatient"_s)->text(),
              u"Asha Devi\n9812345678"_s);
    EXPECT_EQ(message(shown),
              u"Saved age: 42 years. Confirm the corrected age for this patient. "
              u"Previous visits will keep their original age."_s);
    QLineEdit *age = shown->ageField()->input();
    EXPECT_EQ(shown->ageField()->objectName(), u"patient-age-completion"_s);
    EXPECT_EQ(age->text(), u"43"_s);
    EXPECT_TRUE(waitUntil([&] { return age->hasFocus(); }));
    saveScreen(shown, u"confirm_patient_age_corrected"_s);

    // Enter moves to "Save and continue", and Enter there confirms.
    QTest::keyClick(age, Qt::Key_Return);
    QPushButton *save = button(shown, u"confirmPatientAgeSave"_s);
    EXPECT_TRUE(waitUntil([&] { return save->hasFocus(); }));
    QTest::keyClick(save, Qt::Key_Return);

    const std::optional<PatientSelection> confirmed = result();
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->age(), u"43"_s);
    EXPECT_EQ(confirmed->patientId(), u"p1"_s);
    // The returned selection and the stored document are checked apart, as either could be right
    // without the other.
    EXPECT_EQ(storedText(u"p1"_s, u"age"), u"43"_s);
    const Value document = stored(u"p1"_s);
    EXPECT_TRUE(document.map().value(u"updatedAt").isTimestamp());
}

TEST_F(EnsurePatientBookingAgeTest, ARecordWithoutAnAgeAsksAndStoresDevanagariDigitsAsAscii)
{
    putPatient(u"p1"_s, u"Asha Devi"_s, QString());
    // The age 43 was typed for Sunita but the chosen record is Asha Devi's, so the dialog must
    // start empty rather than suggest another person's age.
    ensure(u"43"_s, u"Sunita"_s, selection(u"p1"_s, u"Asha Devi"_s, QString()));
    ConfirmPatientAgeDialog *shown = dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(message(shown), u"इस मरीज के पुराने रिकॉर्ड में उम्र नहीं है। सही उम्र की पुष्टि करें।"_s);
    QLineEdit *age = shown->ageField()->input();
    EXPECT_EQ(age->text(), QString()) << "typed for another name: not offered";

    // Nothing typed: the dialog says why and stays.
    button(shown, u"confirmPatientAgeSave"_s)->click();
    EXPECT_EQ(shown->ageField()->errorText(), u"Enter the patient age."_s);
    EXPECT_TRUE(shown->isVisible());

    age->setFocus();
    // Each Devanagari digit turns into its ASCII digit as it is typed, so the field, the result
    // and the store all hold plain 43.
    typeText(age, u"४३"_s);
    EXPECT_EQ(age->text(), u"43"_s);
    EXPECT_TRUE(shown->ageField()->errorText().isEmpty()) << "the message went with the edit";
    saveScreen(shown, u"confirm_patient_age_missing"_s);
    button(shown, u"confirmPatientAgeSave"_s)->click();
    const std::optional<PatientSelection> confirmed = result();
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->age(), u"43"_s);
    EXPECT_EQ(storedText(u"p1"_s, u"age"), u"43"_s);
}

TEST_F(EnsurePatientBookingAgeTest, NothingIsWrittenWhenTheBookingDoesNotGoOn)
{
    const struct
    {
        const char *name;
        // The fixture is passed in because the lambdas in the table capture nothing.
        std::function<void(EnsurePatientBookingAgeTest &, ConfirmPatientAgeDialog *)> act;
    } cases[] = {
        {"cancelled",
         [](auto &, ConfirmPatientAgeDialog *shown) {
             button(shown, u"confirmPatientAgeCancel"_s)->click();
         }},
        {"escape",
         [](auto &, ConfirmPatientAgeDialog *shown) { QTest::keyClick(shown, Qt::Key_Escape); }},
        {"inputs changed while asking",
         [](EnsurePatientBookingAgeTest &test, ConfirmPatientAgeDialog *shown) {
             // Changed before the click, so the user's confirmation meets a form that is no longer
             // the same. The task then ends empty, as after a cancel, and does not throw.
             test.inputsUnchanged = false;
             button(shown, u"confirmPatientAgeSave"_s)->click();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, because the row with changed inputs leaves it false.
        inputsUnchanged = true;
        putPatient(u"p1"_s, u"Asha Devi"_s, u"42"_s);
        ensure(u"43"_s, u"Asha Devi"_s, selection(u"p1"_s, u"Asha Devi"_s, u"42"_s));
        ConfirmPatientAgeDialog *shown = dialog();
        ASSERT_TRUE(shown);
        c.act(*this, shown);
        EXPECT_EQ(result(), std::nullopt);
        EXPECT_EQ(storedText(u"p1"_s, u"age"), u"42"_s);
        // Removes what the closed dialog left queued for deletion before the next case looks for
        // its own dialog.
        flushDeferredDeletes();
    }
}

TEST_F(EnsurePatientBookingAgeTest, TheAccessCheckAndTheStoredDetailsGuardTheWrite)
{
    const struct
    {
        const char *name;
        // Runs while the dialog is open, after the task has looked at the record and before the
        // save, so only a check made at save time can notice it.
        std::function<void(EnsurePatientBookingAgeTest &)> meanwhile;
        // Empty where the test requires some error but does not fix its wording.
        QString message;
    } cases[] = {
        // The live decision lags behind; the server read made before the write does not.
        {"grant disabled",
         [](EnsurePatientBookingAgeTest &test) { test.writeUnseen(grantPath(), grant(false)); },
         QString()},
        {"record changed at another counter",
         [](EnsurePatientBookingAgeTest &test) {
             test.putPatient(u"p1"_s, u"Asha Devi"_s, u"44"_s);
         },
         u"Patient details changed at another counter. Search again."_s},
        {"record deleted",
         [](EnsurePatientBookingAgeTest &test) { test.remove(patientPath(u"p1"_s)); },
         u"This patient record no longer exists. Search again."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous row: the grant may be disabled, and the record may hold 44 or be
        // gone.
        write(grantPath(), grant(true));
        putPatient(u"p1"_s, u"Asha Devi"_s, u"42"_s);
        ensure(u"43"_s, u"Asha Devi"_s, selection(u"p1"_s, u"Asha Devi"_s, u"42"_s));
        ConfirmPatientAgeDialog *shown = dialog();
        ASSERT_TRUE(shown);
        c.meanwhile(*this);
        button(shown, u"confirmPatientAgeSave"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        const ThrownMessage thrown = thrownMessage<UserFacingError>([&] { probe->result(); });
        if (c.message.isEmpty())
            EXPECT_NE(thrown, kNothingThrown);
        else
            EXPECT_EQ(thrown, c.message);
        // Compares with the refused 43 rather than the old 42, because the record may by now hold
        // 42, hold 44 or not exist, depending on the row.
        EXPECT_NE(storedText(u"p1"_s, u"age"), u"43"_s);
        flushDeferredDeletes();
    }
}

} // namespace
} // namespace parvelo::ensure_patient_booking_age_test
