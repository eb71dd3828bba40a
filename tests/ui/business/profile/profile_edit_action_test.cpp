/*
 * Runs the profile edit action from the password check to the saved document, over a home page and
 * a fake login client. `startAction` reads the stored profile and starts the action's task,
 * `verifyAndOpen` answers the re-verification and hands back the settings dialog, and `stored`
 * shows what reached the document. The tests cover a cancelled check, the keys a save may touch,
 * and a login page opened from the dialog, during which the account may change.
 */
#include "ui/business/profile/profile_edit_action.h"

#include "support/async/wait_until.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/business_home_world.h"
#include "support/qt_printers.h"
#include "ui/business/profile/profile_settings_dialog.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace parvelo::profile_edit_action_test {
namespace {

using namespace test;

const QString kPassword = u"secret1"_s;

/// An office whose profile still holds a fee, a UPI id and a doctor's details from before.
ValueMap officeProfile()
{
    return {{u"category"_s, u"Office"_s},
            {u"name"_s, u"Asha Verma"_s},
            {u"businessName"_s, u"Tehsil Office"_s},
            {u"address"_s, u"Sagar"_s},
            {u"consultationFee"_s, 300},
            {u"upiId"_s, u"old@upi"_s},
            {u"doctorDegree"_s, u"MBBS"_s},
            {u"followUpDays"_s, 5},
            {u"email"_s, u"office@example.in"_s}};
}

class ProfileEditActionTest : public BusinessHomeWorld
{
public:
    void SetUp() override
    {
        BusinessHomeWorld::SetUp();
        auth.addAccount(ownerUid, u"owner@example.in"_s, kPassword);
        auth.addAccount(otherOwnerUid, u"other@example.in"_s, u"secret2"_s);
        // Both accounts exist from the start, so a test can switch to the second one while the
        // dialog is open.
        auth.setCurrentUser(ownerUid);
        home = openOwnerHome(u"Office"_s, officeProfile());
        ASSERT_TRUE(home);
    }

    void TearDown() override
    {
        // The task was given `home`, the client and `screens`, so it ends before the base class
        // takes the world down.
        probe.reset();
        BusinessHomeWorld::TearDown();
    }

    void startAction()
    {
        // Read from the document as it stands now, so the dialog starts from the same values a
        // later save is compared with.
        const Value profile = runTask(admin->doc(u"users/"_s + ownerUid).get()).data();
        probe = std::make_unique<TaskProbe<void>>(ProfileEditAction::_showProfileEditOTPDialog(
            home, sessionContext(auth, *client, {}), &screens, ownerUid, profile));
    }

    // Waits because the dialogs open from a running task. A timeout is reported with the name and
    // gives null, as a function that returns a value cannot use ASSERT.
    QDialog *waitForDialog(const QString &name)
    {
        EXPECT_TRUE(waitUntil([&] { return openDialog(name) != nullptr; })) << name.toStdString();
        return openDialog(name);
    }

    /// Passes the re-verification with the owner's password.
    ProfileSettingsDialog *verifyAndOpen()
    {
        QDialog *verification = waitForDialog(u"reauthenticationDialog"_s);
        if (!verification)
            return nullptr;
        auto *password = child<QLineEdit>(verification, u"currentPasswordField"_s);
        password->setText(kPassword);
        QTest::keyClick(password, Qt::Key_Return);
        // `qobject_cast` passes a null on, so a dialog that did not come is left to the caller's
        // ASSERT.
        return qobject_cast<ProfileSettingsDialog *>(waitForDialog(u"profileSettingsDialog"_s));
    }

    Value stored() const { return runTask(admin->doc(u"users/"_s + ownerUid).get()).data(); }

    FakeAuthClient auth;
    QWidget *home = nullptr;
    std::unique_ptr<TaskProbe<void>> probe;
};

TEST_F(ProfileEditActionTest, ACancelledVerificationOpensNoDialog)
{
    startAction();
    QDialog *verification = waitForDialog(u"reauthenticationDialog"_s);
    ASSERT_TRUE(verification);
    QTest::keyClick(verification, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    // The task is done, but a dialog opened late would only show up after pending work has run.
    settle();
    EXPECT_FALSE(openDialog(u"profileSettingsDialog"_s));
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(ProfileEditActionTest, AnOfficeSaveKeepsTheFeeAndDoctorFieldsItDoesNotShow)
{
    const Value before = stored();
    startAction();
    ProfileSettingsDialog *dialog = verifyAndOpen();
    ASSERT_TRUE(dialog);
    child<QLineEdit>(dialog, u"profileSettings_name"_s)->setText(u" Asha  Verma "_s);
    child<QLineEdit>(dialog, u"profileSettings_professionalDesignation"_s)->setText(u"Tehsildar"_s);
    child<QLineEdit>(dialog, u"profileSettings_businessName"_s)->setText(u"Tehsil  Office Sagar"_s);
    child<QPushButton>(dialog, u"profileSettingsSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(snackBarText(), u"Profile updated successfully!"_s);

    // Starts from the whole earlier document and replaces just the keys a save changes, so a
    // dropped or extra key fails the comparison. Outer spaces go and inner ones stay: "Tehsil
    // Office Sagar" keeps its two spaces, while the directory copy is lower-cased with single
    // ones, "tehsil office sagar".
    ValueMap expected = before.map();
    expected.insert(u"name"_s, u"Asha  Verma"_s);
    expected.insert(u"professionalDesignation"_s, u"Tehsildar"_s);
    expected.insert(u"businessName"_s, u"Tehsil  Office Sagar"_s);
    // Though untouched, the announcement is still written, as an empty string.
    expected.insert(u"voiceAnnouncementTemplate"_s, QString());
    expected.insert(u"directoryClinicName"_s, u"tehsil office sagar"_s);
    expected.insert(u"directoryDoctorName"_s, u"asha verma"_s);
    // The fee, UPI id, degree and free days stored earlier stay as they were.
    EXPECT_EQ(stored(), Value(expected));
}

TEST_F(ProfileEditActionTest, TheLoginSettingsOpenInFrontOfTheDialogAndGiveTheIdentityBack)
{
    startAction();
    ProfileSettingsDialog *dialog = verifyAndOpen();
    ASSERT_TRUE(dialog);
    child<QPushButton>(dialog, u"profile-login-security"_s)->click();
    // Two conditions: the page is up and the dialog has stepped aside. It stays busy until the
    // page is popped.
    ASSERT_TRUE(waitUntil([&] {
        return qobject_cast<UnbuiltScreenPage *>(navigatorPage()) && !dialog->isVisible();
    }));
    EXPECT_EQ(qobject_cast<UnbuiltScreenPage *>(navigatorPage())->screenName(),
              u"Login & security"_s);
    EXPECT_TRUE(dialog->isBusy());

    gate->navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible() && !dialog->isBusy(); }));
    EXPECT_EQ(dialog->error(), std::nullopt);
    EXPECT_EQ(dialog->identity().uid, ownerUid);
    EXPECT_EQ(dialog->identity().email, std::optional<QString>(u"owner@example.in"_s));

    // Another account signed in while the page was open.
    child<QPushButton>(dialog, u"profile-login-security"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    auth.setCurrentUser(otherOwnerUid);
    gate->navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible() && !dialog->isBusy(); }));
    EXPECT_EQ(dialog->error(),
              std::optional<QString>(u"The account changed. Reopen the profile."_s));
    // The owner's identity stays in the dialog; the other account's is not taken over.
    EXPECT_EQ(dialog->identity().uid, ownerUid);

    // Nor does a save go through for the owner any more.
    const Value before = stored();
    // The login client still holds the other account, so the save stops before it changes the
    // document.
    child<QPushButton>(dialog, u"profileSettingsSave"_s)->click();
    settle();
    EXPECT_EQ(dialog->error(),
              std::optional<QString>(u"The account changed. Reopen the profile."_s));
    EXPECT_EQ(stored(), before);
}

} // namespace
} // namespace parvelo::profile_edit_action_test
