/*
 * Checks how a booking corrects a patient's saved age, in three steps. The first decides from the
 * typed age and name, the chosen record and an earlier preview whether to ask for confirmation;
 * the second turns the confirmed text into plain digits; the third writes it to the record. The
 * first two work on values alone, while the third runs against the fixture's store, where a second
 * client acts as another counter. The write must go ahead only while the record still matches the
 * chosen patient and the form still allows it.
 */
#include "services/booking/patient_booking_age.h"

#include "services/booking/patient/patient_identity_service.h"
#include "support/fixtures/patient_register_fixture.h"
#include "support/thrown_message.h"

namespace parvelo::patient_booking_age_test {
namespace {

using namespace test;

const QString kHindiNoAge = u"इस मरीज के पुराने रिकॉर्ड में उम्र नहीं है। सही उम्र की पुष्टि करें।"_s;

// The line names the age already saved, not the one typed, so the person at the counter can
// compare it with the age filled in.
QString savedAgeLine(const QString &age)
{
    return u"Saved age: "_s + age
        + u" years. Confirm the corrected age for this patient. Previous visits will keep their "
          u"original age."_s;
}

// An empty age stands for a record without one, and another patient id makes a preview of a
// different person with otherwise equal details.
PatientSelection chosen(const QString &age, const QString &patientId = u"p-1"_s)
{
    return PatientSelection(u"owner-1"_s, patientId, u"Ravi Kumar"_s, u"9812345678"_s, age,
                            u"Male"_s, u"Ward 5"_s, u"Ward 5"_s);
}

TEST(PatientBookingAgeTest, WhenTheDialogAsksAndWhatItShows)
{
    const QString changed = u"Patient details changed at another counter. Search again."_s;
    const QString range = u"Patient age must be a whole number from 0 to 130."_s;
    const std::optional<PatientSelection> noPreview;
    const std::optional<PatientAgeConfirmation> noDialog;
    // In each row the dialog holds the age to fill in and the line to show. With 42 previewed and
    // 43 typed, a record still at 42 asks with 43 filled in, but a record now at 44 throws, since
    // the correction was based on an old age. With 42 kept, the record's 44 raises no question. If
    // the typed name is another person's, the typed age is not filled in.
    const struct
    {
        const char *name;
        QString typedAge, typedName;
        PatientSelection selection;
        std::optional<PatientSelection> preview;
        std::optional<PatientAgeConfirmation> dialog;
        QString message;
    } cases[] = {
        {"same age, name in other case and spacing", u"42"_s, u"  ravi   kumar "_s, chosen(u"42"_s),
         noPreview, noDialog, kNothingThrown},
        {"age left empty",
         {},
         u"Ravi Kumar"_s,
         chosen(u"42"_s),
         noPreview,
         noDialog,
         kNothingThrown},
        {"another age for the same person", u"43"_s, u"Ravi Kumar"_s, chosen(u"42"_s), noPreview,
         PatientAgeConfirmation {u"43"_s, savedAgeLine(u"42"_s)}, kNothingThrown},
        {"Devanagari age for the same person", u" ४३ "_s, u"Ravi Kumar"_s, chosen(u"42"_s),
         noPreview, PatientAgeConfirmation {u"43"_s, savedAgeLine(u"42"_s)}, kNothingThrown},
        {"another age typed for another name", u"43"_s, u"Sita"_s, chosen(u"42"_s), noPreview,
         noDialog, kNothingThrown},
        {"no saved age, same name", u"43"_s, u"ravi kumar"_s, chosen({}), noPreview,
         PatientAgeConfirmation {u"43"_s, kHindiNoAge}, kNothingThrown},
        {"no saved age, another name", u"43"_s, u"Sita"_s, chosen({}), noPreview,
         PatientAgeConfirmation {{}, kHindiNoAge}, kNothingThrown},
        {"no saved age, another person previewed", u"43"_s, u"Ravi Kumar"_s, chosen({}),
         chosen({}, u"p-2"_s), PatientAgeConfirmation {{}, kHindiNoAge}, kNothingThrown},
        {"no saved age, nothing typed",
         {},
         u"Ravi Kumar"_s,
         chosen({}),
         noPreview,
         PatientAgeConfirmation {{}, kHindiNoAge},
         kNothingThrown},
        {"previewed 42 kept, record now 44", u"42"_s, u"Ravi Kumar"_s, chosen(u"44"_s),
         chosen(u"42"_s), noDialog, kNothingThrown},
        {"previewed 42, 43 typed, record now 44", u"43"_s, u"Ravi Kumar"_s, chosen(u"44"_s),
         chosen(u"42"_s), noDialog, changed},
        {"previewed 42, 43 typed, record still 42", u"43"_s, u"Ravi Kumar"_s, chosen(u"42"_s),
         chosen(u"42"_s), PatientAgeConfirmation {u"43"_s, savedAgeLine(u"42"_s)}, kNothingThrown},
        {"another person previewed", u"43"_s, u"Ravi Kumar"_s, chosen(u"42"_s),
         chosen(u"42"_s, u"p-2"_s), noDialog, kNothingThrown},
        {"stored age unreadable", u"42"_s, u"Ravi Kumar"_s, chosen(u"abc"_s), noPreview, noDialog,
         range},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so a case that throws leaves it empty and no dialog of an
        // earlier row remains.
        std::optional<PatientAgeConfirmation> dialog;
        EXPECT_EQ(thrownMessage<UserFacingError>([&] {
                      dialog
                          = patientAgeConfirmation(c.typedAge, c.typedName, c.selection, c.preview);
                  }),
                  c.message);
        EXPECT_EQ(dialog, c.dialog);
    }
    // The table catches the common base type, so these two checks fix the exact ones: an
    // unreadable saved age is an argument error, even with nothing typed, and a record changed
    // since the preview is a state error.
    EXPECT_TRUE(thrownBy<ArgumentError>(
        [] { patientAgeConfirmation({}, {}, chosen(u"abc"_s), std::nullopt); }));
    EXPECT_TRUE(thrownBy<StateError>([] {
        patientAgeConfirmation(u"43"_s, u"Ravi Kumar"_s, chosen(u"44"_s), chosen(u"42"_s));
    }));
}

TEST(PatientBookingAgeTest, TheConfirmedAgeIsStoredInAsciiDigits)
{
    // The spaces go and the Devanagari digits become "43", so that the stored ages can be compared
    // as text.
    EXPECT_EQ(confirmedPatientAge(u" ४३ "_s), u"43"_s);
    // The highest age allowed is 130, so 131 is the first one refused. A blank text gets a message
    // of its own, because here an age is required.
    EXPECT_EQ(thrownMessage<ArgumentError>([] { confirmedPatientAge(u"131"_s); }),
              "Patient age must be a whole number from 0 to 130.");
    EXPECT_EQ(thrownMessage<ArgumentError>([] { confirmedPatientAge(u" "_s); }),
              "Enter the patient age.");
}

class PatientAgeCorrectionTest : public PatientRegisterTest
{
protected:
    void SetUp() override
    {
        // The base must run first, because put needs the store that it sets up. The record then
        // gets a field that has nothing to do with age, to show whether a correction keeps it.
        PatientRegisterTest::SetUp();
        put(patientPath(u"p-1"_s),
            with(record(u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s),
                 {{u"lastChargedQueueId"_s, "owner-1_2026-03-03"}}));
    }
};

TEST_F(PatientAgeCorrectionTest, WritesOnlyTheAgeAndItsTime)
{
    const Value before = read(patientPath(u"p-1"_s));
    // The selection with 42 is what the record is expected to hold, and the text with 43 is the
    // new age. The callback lets the write go ahead.
    const PatientSelection corrected
        = runTask(correctPatientAge(*store, chosen(u"42"_s), u"४३"_s, [] { return true; }));
    EXPECT_EQ(corrected, chosen(u"43"_s));
    const Value after = read(patientPath(u"p-1"_s));
    // The record is compared with its earlier state plus the new age, so a write that replaced the
    // whole document and dropped the queue field would fail.
    EXPECT_EQ(without(after, u"updatedAt"), with(before, {{u"age"_s, "43"}}));
    EXPECT_TRUE(after[u"updatedAt"].isTimestamp());

    // Another counter's verify of the record as it held it before now fails.
    PatientIdentityService other(*otherCounter);
    EXPECT_EQ(thrownMessage<StateError>([&] { runTask(other.verify(chosen(u"42"_s))); }),
              "Patient details changed. Search and select the patient again.");
}

// Each case puts the record or the form in a state that no longer fits the patient chosen at age
// 42. The call must then fail with the right message and leave the stored record exactly as it
// was.
TEST_F(PatientAgeCorrectionTest, RefusesWithoutWritingWhenTheRecordOrTheFormMoved)
{
    const QString screen = u"The booking screen changed. Try again."_s;
    // Counts the calls of the last case's callback. The first gives 1 < 2 and allows the read, the
    // second gives 2 < 2 and stops the write, so the form must be asked again after the read.
    int asked = 0;
    const struct
    {
        const char *name;
        std::optional<Value> stored; // none: deleted
        std::function<bool()> canContinue;
        QString message;
    } cases[] = {
        {"age changed elsewhere", record(u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"44"_s),
         [] { return true; }, u"Patient details changed at another counter. Search again."_s},
        {"name changed elsewhere", record(u"p-1"_s, u"Ravi K"_s, u"9812345678"_s, u"42"_s),
         [] { return true; }, u"Patient details changed at another counter. Search again."_s},
        {"record deleted", std::nullopt, [] { return true; },
         u"This patient record no longer exists. Search again."_s},
        {"unreadable record", with(record(u"p-1"_s, u"Ravi Kumar"_s), {{u"age"_s, 42}}),
         [] { return true; },
         u"This patient record needs staff review. Select another record or contact the clinic."_s},
        {"form changed before the read",
         record(u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s), [] { return false; }, screen},
        {"form changed before the write",
         record(u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s),
         [&asked] { return ++asked < 2; }, screen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        // The record is removed first, so that the deleted case has none and the others begin with
        // just their own. The removal goes through the other client, as a change from another
        // counter would.
        runTask(otherCounter->doc(patientPath(u"p-1"_s)).remove());
        if (c.stored)
            put(patientPath(u"p-1"_s), *c.stored);
        const Value before = read(patientPath(u"p-1"_s));
        EXPECT_EQ(thrownMessage<UserFacingError>([&] {
                      runTask(correctPatientAge(*store, chosen(u"42"_s), u"43"_s, c.canContinue));
                  }),
                  c.message);
        // For the deleted case this shows that the correction did not bring the record back with
        // only an age in it.
        EXPECT_EQ(read(patientPath(u"p-1"_s)), before);
    }
}

} // namespace
} // namespace parvelo::patient_booking_age_test
