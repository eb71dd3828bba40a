/*
 * Checks how a booking settles on one patient among the people who share a mobile number, from the
 * typed details to a chosen or newly created record. Tests either go through selectPatient by way
 * of select(), or call showPatientIdentityPicker directly with a store client of their own that
 * fails or stays silent. In both cases the task runs while the test works the dialog, and its
 * probe then gives a selection, an empty optional or an exception. Tests with their own client
 * close the dialog and let the task finish before they terminate that client.
 */
#include "ui/booking/patient/patient_identity_picker.h"

#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "services/booking/patient_booking_draft.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/silent_document_server.h"
#include "support/fixtures/patient_booking_world.h"
#include "support/thrown_message.h"
#include "ui/booking/patient/select_patient.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::patient_identity_picker_test {
namespace {

using namespace test;

// Details as typed in the form, under the fixture's phone number. The default address, Ward 9,
// differs from the Ward 5 of the stored records, so a test can tell which of the two was taken.
TypedPatientDetails typed(const QString &name, const QString &age = u"30"_s,
                          std::optional<QString> gender = u"Female"_s,
                          const QString &address = u"Ward 9"_s)
{
    return {name, kPhone, age, std::move(gender), address};
}

class PatientIdentityPickerTest : public PatientBookingWorld
{
protected:
    using Probe = TaskProbe<std::optional<PatientSelection>>;

    /// selectPatient as a token form calls it, or without a draft as the console does.
    void select(TypedPatientDetails details, std::optional<PatientBookingDraft> draft = {},
                std::function<bool()> canContinue = {}, bool requireBookingDetails = false)
    {
        probe = std::make_unique<Probe>(
            selectPatient(form, std::move(details), *client, ownerUid, clock, std::move(draft),
                          std::move(canContinue), std::nullopt, requireBookingDetails));
    }

    /// The picker once its list is settled.
    PatientIdentityPicker *picker()
    {
        // Null, with a failed expectation, when no picker appears, so callers assert the pointer
        // before using it. Rows, error text and focus are worth checking only after loading has
        // ended.
        auto *dialog = waitForDialog<PatientIdentityPicker>();
        EXPECT_TRUE(dialog);
        if (dialog) {
            EXPECT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
        }
        return dialog;
    }

    // Finds a widget by type and object name. A miss is reported with the name, which tells apart
    // the many lookups in one test.
    template<typename T>
    static T *part(QWidget *dialog, const QString &name)
    {
        T *widget = dialog->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    static QStringList listedNames(QListWidget *list)
    {
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names.append(list->item(row)->text());
        return names;
    }

    // Throws again whatever the task threw, so a test that expects a refusal waits for done() and
    // uses thrownMessage instead.
    std::optional<PatientSelection> result()
    {
        EXPECT_TRUE(waitUntil([&] { return probe->done(); }));
        return probe->result();
    }

    std::unique_ptr<Probe> probe;
};

TEST_F(PatientIdentityPickerTest, ListsTheNumbersPeopleByNameAndTakesOneFromTheKeyboard)
{
    // Stored in the order ravi, Bhola, Asha but listed as Asha, Bhola, ravi, so neither the order
    // of writing nor that of the ids would pass.
    putPatient(u"p1"_s, u"ravi kumar"_s, u"41"_s);
    putPatient(u"p2"_s, u"Bhola"_s, QString(), u"Other"_s);
    putPatient(u"p3"_s, u"Asha Devi"_s, u"34"_s, u"Female"_s);
    select(typed(u"Sunita"_s));
    PatientIdentityPicker *dialog = picker();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Choose the person"_s);
    EXPECT_EQ(part<QLabel>(dialog, u"patientPickerMobile"_s)->text(), u"Mobile: 9812345678"_s);
    EXPECT_EQ(part<QLabel>(dialog, u"patientPickerNewDetails"_s)->text(),
              u"Sunita\nAge: 30 | Female"_s);

    auto *list = part<QListWidget>(dialog, u"patientMatches"_s);
    EXPECT_EQ(listedNames(list), (QStringList {u"Asha Devi"_s, u"Bhola"_s, u"ravi kumar"_s}));
    // The second text of a row sits in its own item role. Bhola was stored with an empty age,
    // which has to read as "Not recorded" rather than leave a gap.
    EXPECT_EQ(list->item(1)->data(Qt::UserRole + 1).toString(),
              u"Age: Not recorded | Other\nPatient ID: p2"_s);
    EXPECT_EQ(list->item(1)->data(Qt::AccessibleTextRole).toString(), u"patient-p2"_s);
    auto *use = part<QPushButton>(dialog, u"useSelectedPatient"_s);
    EXPECT_FALSE(use->isEnabled()) << "nobody is chosen for the user";
    EXPECT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    saveScreen(dialog, u"patient_identity_picker"_s);

    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(dialog->selected()->patientId(), u"p3"_s) << "the first Down takes the first row";
    EXPECT_TRUE(use->isEnabled());
    // From the first row, two steps down reach ravi kumar in the third and one step up returns to
    // Bhola, p2.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(dialog->selected()->patientId(), u"p2"_s);
    // Enter in the list takes the current row, with no need to go to the button.
    QTest::keyClick(list, Qt::Key_Return);

    const std::optional<PatientSelection> chosen = result();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->patientId(), u"p2"_s);
    EXPECT_EQ(chosen->name(), u"Bhola"_s);
    // The typed address is booked; the stored one is what the back end replaces.
    EXPECT_EQ(chosen->address(), u"Ward 9"_s);
    EXPECT_EQ(chosen->expectedPatientAddress(), u"Ward 5"_s);
}

// Name, age and gender all agree with the single record once case and spacing are set aside, so
// the task ends without a picker. The typed address is empty here, so the stored Ward 5 is used,
// whereas a typed one would take its place.
TEST_F(PatientIdentityPickerTest, OneFittingPersonIsTakenWithoutAsking)
{
    putPatient(u"p1"_s, u"Asha Devi"_s, u"34"_s, u"Female"_s);
    select(typed(u"  asha   DEVI "_s, u"34"_s, u"Female"_s, QString()), PatientBookingDraft());
    const std::optional<PatientSelection> chosen = result();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->patientId(), u"p1"_s);
    EXPECT_EQ(chosen->address(), u"Ward 5"_s);
    EXPECT_FALSE(form->findChild<PatientIdentityPicker *>());
}

TEST_F(PatientIdentityPickerTest, CreateSeparatePatientKeepsTheFamilyAndMakesANewRecord)
{
    putPatient(u"p1"_s, u"Ravi Kumar"_s);
    PatientBookingDraft draft;
    // Booking details are required here and all of them are given, so creation is not held up.
    select(typed(u"Sunita"_s), draft, {}, true);
    PatientIdentityPicker *dialog = picker();
    ASSERT_TRUE(dialog);
    // The draft's search is listed as it is: the dialog does not search again.
    EXPECT_EQ(listedNames(part<QListWidget>(dialog, u"patientMatches"_s)),
              QStringList {u"Ravi Kumar"_s});

    part<QPushButton>(dialog, u"createSeparatePatient"_s)->click();
    const std::optional<PatientSelection> created = result();
    ASSERT_TRUE(created);
    EXPECT_NE(created->patientId(), u"p1"_s);
    EXPECT_EQ(created->name(), u"Sunita"_s);
    EXPECT_EQ(created->age(), u"30"_s);
    EXPECT_EQ(created->gender(), u"Female"_s);
    EXPECT_EQ(storedText(created->patientId(), u"name"), u"Sunita"_s);
    EXPECT_EQ(storedText(u"p1"_s, u"name"), u"Ravi Kumar"_s);
    // One seeded record and one created: the new person was added beside the existing one, not
    // written over it.
    EXPECT_EQ(registerSize(), 2);
}

TEST_F(PatientIdentityPickerTest, ANewPatientNeedsTheBookingDetailsBeforeAnythingIsWritten)
{
    putPatient(u"p1"_s, u"Ravi Kumar"_s);
    // The address is two spaces, which counts as missing when booking details are required.
    select(typed(u"Sunita"_s, u"30"_s, u"Female"_s, u"  "_s), PatientBookingDraft(), {}, true);
    PatientIdentityPicker *dialog = picker();
    ASSERT_TRUE(dialog);
    part<QPushButton>(dialog, u"createSeparatePatient"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_EQ(dialog->errorText(), u"Enter the patient address."_s);
    EXPECT_TRUE(part<QLabel>(dialog, u"patientPickerError"_s)->isVisible());
    // The refusal must leave the dialog usable, so that the user can still choose somebody or
    // leave.
    EXPECT_FALSE(dialog->isBusy());
    // Still only the seeded record: the check comes before the write.
    EXPECT_EQ(registerSize(), 1);

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(result(), std::nullopt);
}

TEST_F(PatientIdentityPickerTest, NobodyUnderTheNumberStillOffersASeparatePatientFromTheKeyboard)
{
    // No record is stored in this test, so the search succeeds and finds nobody. That is an empty
    // list, not an error.
    select(typed(u"Sunita"_s));
    PatientIdentityPicker *dialog = picker();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(part<QLabel>(dialog, u"patientPickerEmpty"_s)->isVisible());
    EXPECT_FALSE(part<QListWidget>(dialog, u"patientMatches"_s)->isVisible());
    auto *create = part<QPushButton>(dialog, u"createSeparatePatient"_s);
    // With no list to work in, the focus goes to the create button, and Enter alone is enough to
    // go on.
    EXPECT_TRUE(waitUntil([&] { return create->hasFocus(); }));
    QTest::keyClick(create, Qt::Key_Return);
    const std::optional<PatientSelection> created = result();
    ASSERT_TRUE(created);
    EXPECT_EQ(storedText(created->patientId(), u"address"), u"Ward 9"_s);
}

TEST_F(PatientIdentityPickerTest, InputsChangedWhileThePickerWasOpenRefuseTheChoice)
{
    putPatient(u"p1"_s, u"Ravi Kumar"_s);
    // Captured by reference, so it has to outlive the task. The wait for done() below sees to
    // that.
    bool same = true;
    select(typed(u"Sunita"_s), PatientBookingDraft(), [&] { return same; });
    PatientIdentityPicker *dialog = picker();
    ASSERT_TRUE(dialog);
    // Changed after the picker opened and before the choice, so the form has to be asked again
    // once a person is chosen.
    same = false;
    part<QListWidget>(dialog, u"patientMatches"_s)->setCurrentRow(0);
    part<QPushButton>(dialog, u"useSelectedPatient"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    // Changed inputs raise a StateError, unlike leaving the picker, which gives an empty result.
    EXPECT_EQ(thrownMessage<StateError>([&] { probe->result(); }),
              u"Patient details changed. Please generate the token again."_s);
}

TEST_F(PatientIdentityPickerTest, ASearchThatFailsShowsWhyAndCanBeRefreshed)
{
    const struct
    {
        const char *name;
        QString code;
        QString message;
    } cases[] = {
        {"offline", storecode::unavailable,
         u"Connect to the internet to verify patient identity."_s},
        {"refused", storecode::permissionDenied,
         u"Patient records are not available for this account. Contact the clinic."_s},
        {"other", storecode::internal, u"Unable to verify patient identity. Please retry."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A client of its own for each case, on a server made to fail with the code of that row,
        // while the fixture's client stays untouched.
        Firestore failing(std::make_shared<FailingDocumentServer>(c.code),
                          CallerIdentity {staffUid, staffPhone});
        // The last argument is empty, so the picker has no matches to start from and has to
        // search, which is what fails here.
        Probe closed(showPatientIdentityPicker(form, PatientIdentityService(failing), clock,
                                               ownerUid, typed(u"Sunita"_s), false, std::nullopt,
                                               std::nullopt));
        PatientIdentityPicker *dialog = picker();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->errorText(), c.message);
        auto *refresh = part<QPushButton>(dialog, u"refreshPatientSearch"_s);
        EXPECT_TRUE(refresh->isVisible());
        if (c.code == storecode::unavailable)
            saveScreen(dialog, u"patient_identity_picker_offline"_s);
        refresh->click();
        // Waits for the second search to end, so that the message checked next is the outcome of
        // the refresh.
        EXPECT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
        EXPECT_EQ(dialog->errorText(), c.message) << "searched again, failed again";
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return closed.done(); }));
        EXPECT_EQ(closed.result(), std::nullopt);
        flushDeferredDeletes();
        // Comes last, when the dialog is gone and the task that used this client is done.
        runTask(failing.terminate());
    }
}

TEST_F(PatientIdentityPickerTest, ARereadThatNeverAnswersTimesOutAndEscapeWaitsForIt)
{
    putPatient(u"p1"_s, u"Ravi Kumar"_s);
    // Wraps the fixture's server and holds back its answers until release().
    auto silent = std::make_shared<SilentServer>(server);
    Firestore slow(silent, CallerIdentity {staffUid, staffPhone});
    // The match is handed over ready made, so the picker can list it although this client gets no
    // answer. The server is first needed when the chosen person is read again.
    Probe closed(showPatientIdentityPicker(form, PatientIdentityService(slow), clock, ownerUid,
                                           typed(u"Sunita"_s), false, std::nullopt,
                                           QList {selection(u"p1"_s, u"Ravi Kumar"_s)}));
    PatientIdentityPicker *dialog = picker();
    ASSERT_TRUE(dialog);
    part<QListWidget>(dialog, u"patientMatches"_s)->setCurrentRow(0);
    part<QPushButton>(dialog, u"useSelectedPatient"_s)->click();
    ASSERT_TRUE(dialog->isBusy());
    EXPECT_FALSE(part<QPushButton>(dialog, u"patientPickerCancel"_s)->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Gives the Escape key time to take effect, otherwise the check that the dialog stays would
    // pass too early.
    settle();
    EXPECT_FALSE(closed.done()) << "the dialog stays while the re-read runs";

    // The limit on the re-read is counted on the fixture's clock, so moving it by 20 seconds
    // brings the timeout without a real wait.
    clock.advance(std::chrono::seconds(20));
    EXPECT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(dialog->errorText(),
              u"The server did not respond. Check your connection and retry."_s);
    // Closing works again now that the dialog is no longer busy, and the result is empty as after
    // any cancel.
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return closed.done(); }));
    EXPECT_EQ(closed.result(), std::nullopt);
    // Lets the held answers go while the client still exists, before it is terminated.
    silent->release();
    flushDeferredDeletes();
    runTask(slow.terminate());
}

} // namespace
} // namespace parvelo::patient_identity_picker_test
