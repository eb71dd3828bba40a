// The customer's "Edit profile" over scripted operations: the name rule, the recent sign-in
// asked before a save, the messages of each failure, "Retry profile", the login settings and
// what they return, and a dialog that cannot be closed while it works.

#include "ui/customer/customer_profile_dialog.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "ui/accounts/account_login_identity_section.h"
#include "ui/widgets/snack_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::customer_profile_dialog_test {
namespace {

using test::waitUntil;

const QString kUid = u"customer-1"_s;

/// What the dialog's operations answer, and what they were asked.
struct Script
{
    CustomerContactProfile profile {
        .name = u"Asha"_s, .email = u"asha@example.com"_s, .phone = u"+919876543210"_s};
    // A null pointer means the operation succeeds; a set one is rethrown from inside the
    // coroutine, so the dialog meets it where it awaits the result.
    std::exception_ptr loadFailure;
    std::exception_ptr saveFailure;
    bool recent = true;
    /// The recent sign-in check waits here until the test completes it.
    bool holdRecent = false;
    // Empty until a held check has started, so a test may complete it only after a save has got as
    // far as the recent sign-in check.
    std::optional<Completion<bool>> recentGate;
    bool sameSession = true;
    std::optional<AccountLoginIdentity> returnedIdentity;
    int loads = 0;
    int recentChecks = 0;
    // Holds the saves that went through. A save that throws is not recorded, so an empty list
    // covers both "never asked" and "failed".
    QList<CustomerContactProfile> saved;
    QList<std::pair<std::optional<QString>, std::optional<QString>>> suggestions;
};

// The script comes in as a shared pointer by value, so the coroutine frame keeps it alive even if
// the lambda that started it is destroyed with the dialog.
QCoro::Task<CustomerContactProfile> scriptedLoad(std::shared_ptr<Script> script)
{
    // Counted before the failure is thrown, so a failed load counts as well.
    ++script->loads;
    if (script->loadFailure)
        std::rethrow_exception(script->loadFailure);
    // A copy: co_return moves from what it is given.
    CustomerContactProfile profile = script->profile;
    co_return profile;
}

QCoro::Task<> scriptedSave(std::shared_ptr<Script> script, CustomerContactProfile profile)
{
    if (script->saveFailure)
        std::rethrow_exception(script->saveFailure);
    script->saved.append(profile);
    co_return;
}

QCoro::Task<bool> scriptedRecent(std::shared_ptr<Script> script)
{
    ++script->recentChecks;
    if (script->holdRecent) {
        Completion<bool> gate;
        // The script gets a copy of the gate while this coroutine awaits the local one. Both must
        // stand for the same completion, since the test completes the copy to wake the await.
        script->recentGate = gate;
        const std::optional<bool> answer = co_await gate;
        // An await that ends without a value counts as a refused sign-in.
        co_return answer.value_or(false);
    }
    co_return script->recent;
}

QCoro::Task<std::optional<AccountLoginIdentity>> scriptedSecurity(std::shared_ptr<Script> script,
                                                                  std::optional<QString> email,
                                                                  std::optional<QString> phone)
{
    script->suggestions.append({email, phone});
    std::optional<AccountLoginIdentity> identity = script->returnedIdentity;
    co_return identity;
}

class CustomerProfileDialogTest : public testing::Test
{
public:
    // The host is the dialog's parent, so resetting it deletes the dialog too and clears the
    // guarded pointer. Draining afterwards handles what that left in the event queue before the
    // next test starts.
    void TearDown() override
    {
        host.reset();
        drain();
    }

    // Handling one event can post another, so a single pass may not be enough. The fixed ten
    // rounds keep the helper from running forever when events keep coming.
    static void drain()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Shows a new dialog over the current script and returns once its first load has ended,
    // whether it loaded or failed. Replacing the host deletes the dialog of an earlier call, so a
    // test can call this once per case; pointers to the older dialog's parts are then dangling.
    CustomerProfileDialog *open()
    {
        host = std::make_unique<QWidget>();
        host->resize(700, 700);
        host->show();
        CustomerProfileDialog::Operations operations {
            .loadProfile = [s = script] { return scriptedLoad(s); },
            .saveProfile = [s = script](CustomerContactProfile p) { return scriptedSave(s, p); },
            .ensureRecentLogin = [s = script](QWidget *) { return scriptedRecent(s); },
            .sameSession = [s = script] { return s->sameSession; },
            .openAccountSecurity
            = [s = script](std::optional<QString> e,
                           std::optional<QString> p) { return scriptedSecurity(s, e, p); },
        };
        // The identity starts without email and phone, so a contact value seen later in a test
        // must have come from the loaded profile or from the login settings.
        dialog = new CustomerProfileDialog(
            kUid, std::move(operations),
            AccountLoginIdentity {.uid = kUid, .email = {}, .phone = {}}, host.get());
        dialog->show();
        waitUntil([&] { return !dialog->isLoading(); });
        return dialog;
    }

    // Finds a part by object name and type, and gives null when either does not match. The type
    // defaults to a plain widget for checks of visibility or enabled state.
    template<typename T = QWidget>
    T *part(const QString &name) const
    {
        return dialog->findChild<T *>(name);
    }

    // Types the name, clicks "Save" and waits until the dialog is idle. It also returns when the
    // save never began, as with a refused name, so callers must check the outcome themselves. The
    // last drain lets the closing and the snack bar settle.
    void save(const QString &name)
    {
        part<QLineEdit>(u"customerProfileName"_s)->setText(name);
        part<QPushButton>(u"customerProfileSave"_s)->click();
        waitUntil([&] { return !dialog->isSaving(); });
        drain();
    }

    // One script serves all the dialogs a test opens, so its counters and lists add up across
    // calls of open() unless the test clears them.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<QWidget> host;
    QPointer<CustomerProfileDialog> dialog;
};

// The refused cases must stay ahead of the accepted ones: the count of recent sign-in checks is
// not reset between cases, and a successful save would raise it above the zero that the refused
// cases expect.
TEST_F(CustomerProfileDialogTest, TheNameRuleDecidesWhatIsSent)
{
    struct Case
    {
        const char *name;
        QString typed;
        // No value means that the dialog must refuse the name and send nothing.
        std::optional<QString> sent;
    };
    const Case cases[] = {
        {"OnlyBlanks", u"    "_s, std::nullopt},
        {"Empty", u""_s, std::nullopt},
        // The service trims; the dialog hands over the field as typed.
        {"Padded", u"  Asha Verma  "_s, u"  Asha Verma  "_s},
        {"Hundred", QString(100, u'a'), QString(100, u'a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script->saved.clear();
        open();
        save(c.typed);
        if (c.sent) {
            ASSERT_EQ(script->saved.size(), 1);
            EXPECT_EQ(script->saved[0].name, *c.sent);
            // The loaded profile has an email, yet the one handed to the save has none: this
            // dialog edits the name alone.
            EXPECT_TRUE(script->saved[0].email.isEmpty());
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(SnackBar::current(host.get())->text(), u"Profile updated."_s);
        } else {
            EXPECT_TRUE(script->saved.isEmpty());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->message(), CustomerContactProfile::nameMessage);
            EXPECT_EQ(part<QLabel>(u"customerProfileMessage"_s)->text(),
                      CustomerContactProfile::nameMessage);
            // The name is judged before the sign-in check, so a user is not asked to sign in again
            // for a name that would be refused anyway.
            EXPECT_EQ(script->recentChecks, 0);
        }
    }
}

TEST_F(CustomerProfileDialogTest, TheFieldTakesNoMoreThanAHundredCharacters)
{
    open();
    auto *field = part<QLineEdit>(u"customerProfileName"_s);
    // Text set from code is cut to the field's maximum length just as typed text is: 101
    // characters go in, 100 stay, and the counter reads "100/100".
    field->setText(QString(101, u'b'));
    EXPECT_EQ(field->text().size(), 100);
    EXPECT_EQ(part<QLabel>(u"customerProfileNameCounter"_s)->text(), u"100/100"_s);
}

// A refusal is the user's own choice, not an error: the check runs once, the save is not reached,
// no message appears, and "Save" is enabled again for another try.
TEST_F(CustomerProfileDialogTest, ARefusedReverificationWritesNothingAndSaysNothing)
{
    script->recent = false;
    open();
    save(u"Asha"_s);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(script->recentChecks, 1);
    EXPECT_TRUE(script->saved.isEmpty());
    EXPECT_EQ(dialog->message(), std::nullopt);
    EXPECT_TRUE(part<QPushButton>(u"customerProfileSave"_s)->isEnabled());
}

// Takes each error through three places: the static mapping to a message, a failing load, and a
// failing save after a successful retry. All three must give the same text.
TEST_F(CustomerProfileDialogTest, EachFailureShowsItsMessage)
{
    struct Case
    {
        const char *name;
        // An exception pointer can be rethrown repeatedly, so the same error serves the load and
        // the save.
        std::exception_ptr error;
        QString message;
    };
    const Case cases[] = {
        {"State", std::make_exception_ptr(StateError(CustomerContactProfile::unavailableMessage)),
         CustomerContactProfile::unavailableMessage},
        {"Argument", std::make_exception_ptr(ArgumentError(u"Bad name."_s)), u"Bad name."_s},
        {"PermissionDenied",
         std::make_exception_ptr(StoreException(u"permission-denied"_s, u"denied"_s)),
         CustomerProfileDialog::permissionMessage},
        {"Offline", std::make_exception_ptr(StoreException(u"unavailable"_s, u"offline"_s)),
         CustomerProfileDialog::generalMessage},
        {"Other", std::make_exception_ptr(std::runtime_error("boom")),
         CustomerProfileDialog::generalMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomerProfileDialog::messageOf(c.error), c.message);

        // With a failed load there is no name to edit: the field is hidden, "Save" is disabled,
        // and "Retry profile" is the way on.
        script->loadFailure = c.error;
        open();
        EXPECT_EQ(dialog->message(), c.message);
        EXPECT_FALSE(dialog->isLoaded());
        EXPECT_TRUE(part(u"customerProfileRetry"_s)->isVisibleTo(dialog));
        EXPECT_FALSE(part(u"customerProfileName"_s)->isVisibleTo(dialog));
        EXPECT_FALSE(part<QPushButton>(u"customerProfileSave"_s)->isEnabled());

        // The failure moves from the load to the save before the retry, so the retry fills the
        // field and the error then comes from the save alone.
        script->loadFailure = nullptr;
        script->saveFailure = c.error;
        part<QPushButton>(u"customerProfileRetry"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return dialog->isLoaded(); }));
        EXPECT_EQ(part<QLineEdit>(u"customerProfileName"_s)->text(), u"Asha"_s);
        EXPECT_FALSE(part(u"customerProfileRetry"_s)->isVisibleTo(dialog));
        save(u"Asha V"_s);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->message(), c.message);
        script->saveFailure = nullptr;
    }
}

// The session is checked before each operation. The load count stays at zero on the first attempt,
// and a session that changes after a good load still stops the save.
TEST_F(CustomerProfileDialogTest, AnotherAccountSignedInStopsLoadAndSave)
{
    script->sameSession = false;
    open();
    EXPECT_EQ(dialog->message(), CustomerProfileDialog::dialogSessionMessage);
    EXPECT_EQ(script->loads, 0);

    script->sameSession = true;
    part<QPushButton>(u"customerProfileRetry"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->isLoaded(); }));
    script->sameSession = false;
    save(u"Asha"_s);
    EXPECT_EQ(dialog->message(), CustomerProfileDialog::dialogSessionMessage);
    EXPECT_TRUE(script->saved.isEmpty());
}

// The settings are opened through the section's own callback. The identity they return replaces
// the dialog's, and the load count of one shows that the profile was not fetched again.
TEST_F(CustomerProfileDialogTest, TheLoginSettingsReturnTheNewIdentityWithoutReloading)
{
    script->returnedIdentity
        = AccountLoginIdentity {.uid = kUid, .email = {}, .phone = u"+919876543210"_s};
    open();
    test::keepScreenshot(dialog, u"customer_profile_dialog"_s);
    auto *section = part<AccountLoginIdentitySection>(u"customerProfileLogin"_s);
    ASSERT_TRUE(section);
    ASSERT_TRUE(section->inputs().onOpenLoginSettings);
    section->inputs().onOpenLoginSettings();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isOpeningAccountSecurity(); }));
    EXPECT_EQ(dialog->identity().phone, std::optional(u"+919876543210"_s));
    EXPECT_EQ(script->loads, 1);
    ASSERT_EQ(script->suggestions.size(), 1);
    // The dialog's identity was opened without an email, so this suggestion can only come from the
    // loaded profile.
    EXPECT_EQ(script->suggestions[0].first, std::optional(u"asha@example.com"_s));
    EXPECT_EQ(script->suggestions[0].second, std::optional(u"+919876543210"_s));

    // An identity of another account is refused.
    script->returnedIdentity
        = AccountLoginIdentity {.uid = u"someone-else"_s, .email = {}, .phone = {}};
    section->inputs().onOpenLoginSettings();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isOpeningAccountSecurity(); }));
    EXPECT_EQ(dialog->message(), CustomerProfileDialog::reopenMessage);
    // The refused identity has no phone, so the number still here shows that the earlier identity
    // was kept.
    EXPECT_EQ(dialog->identity().phone, std::optional(u"+919876543210"_s));
}

TEST_F(CustomerProfileDialogTest, EscapeClosesOnlyWhileIdleAndEnterSaves)
{
    open();
    auto *field = part<QLineEdit>(u"customerProfileName"_s);
    // The application has no focus widget while its window is inactive, as can happen on a test
    // platform. The dialog's own record of its focus child is accepted instead.
    EXPECT_EQ(QApplication::focusWidget() == field || dialog->focusWidget() == field, true);
    field->setText(u"Asha R"_s);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(script->saved.size(), 1);
    EXPECT_EQ(script->saved[0].name, u"Asha R"_s);

    // While a save waits, neither Escape nor "Cancel" closes the dialog.
    script->holdRecent = true;
    open();
    part<QLineEdit>(u"customerProfileName"_s)->setText(u"Asha S"_s);
    part<QPushButton>(u"customerProfileSave"_s)->click();
    // Asserted without running the event loop: the click handler itself must enter the saving
    // state, or a second click could start another save.
    ASSERT_TRUE(dialog->isSaving());
    EXPECT_EQ(part<QPushButton>(u"customerProfileSave"_s)->text(), u"Saving…"_s);
    EXPECT_FALSE(part<QPushButton>(u"customerProfileCancel"_s)->isEnabled());
    EXPECT_FALSE(part(u"customerProfileName"_s)->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    drain();
    EXPECT_TRUE(dialog->isVisible());

    // Answering the held check with a refusal ends the save without a write. The list still holds
    // the one entry from the first dialog, and Escape works again now that the dialog is idle.
    script->recentGate->complete(false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));
    EXPECT_EQ(script->saved.size(), 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    drain();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

} // namespace
} // namespace parvelo::customer_profile_dialog_test
