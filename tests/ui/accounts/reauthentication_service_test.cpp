/*
 * Exercises the check that a sign-in is recent enough, and the dialog that asks for a new proof,
 * against a fake auth client, scripted browser answers and a manual clock. The fixture's
 * ensureRecent() and verify() start a task and return a probe on it; a test then works the dialog
 * through its object names and waits until the probe is done. A password goes from its field to
 * the auth client, while a phone or Google proof first comes from the browser and then takes the
 * same reauthentication call. An error leaves the dialog open and the task unfinished, so a test
 * ends it with a successful retry or with Cancel.
 */
#include "ui/accounts/reauthentication_service.h"

#include "platform/auth/auth_exception.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/accounts/scripted_browser_credentials.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/widgets/forms/busy_button.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::reauthentication_service_test {
namespace {

using test::FakeAuthClient;
using Call = FakeAuthClient::Call;
using Method = ReauthenticationDialog::Method;

// One fixed present for the recency cases and for the fixture's clock, so that ages such as 239 s
// are exact.
const Timestamp kNow = Timestamp::fromMSecs(1'780'000'000'000);
const QString kSessionChanged
    = u"Your sign-in session changed. Close this dialog and sign in again."_s;
const QString kExpired = u"Browser verification expired. Return to the app and try again."_s;
const QString kPhone = u"+919812345678"_s;

// Builds a linked login that has an id and no address. The second field is the address, which the
// test with two Google logins fills in itself.
AuthProviderInfo provider(const QString &id)
{
    return {id, std::nullopt, std::nullopt};
}

struct RecencyCase
{
    const char *name;
    std::optional<std::chrono::seconds> age; // none: the token does not say
    bool recent;
};

class SignInRecency : public ::testing::TestWithParam<RecencyCase>
{ };

TEST_P(SignInRecency, DecidesWhetherANewProofIsNeeded)
{
    const RecencyCase &c = GetParam();
    // An unknown age becomes a default-made Timestamp, which must count as not recent. The age of
    // -1 s gives a time one second after kNow.
    const Timestamp authTime = c.age ? kNow - *c.age : Timestamp();
    EXPECT_EQ(ReauthenticationService::isRecent(authTime, kNow), c.recent);
}

// The limit is 240 s and lies outside the recent range: 239 s passes, 240 s does not. A sign-in
// time in the future is refused too, although its age would be below the limit.
INSTANTIATE_TEST_SUITE_P(Ages, SignInRecency,
                         ::testing::Values(RecencyCase {"JustNow", 0s, true},
                                           RecencyCase {"Age239s", 239s, true},
                                           RecencyCase {"Age240s", 240s, false},
                                           RecencyCase {"AnHourAgo", 1h, false},
                                           RecencyCase {"InTheFuture", -1s, false},
                                           RecencyCase {"Unknown", std::nullopt, false}),
                         test::CaseName());

// Starts each test with two password accounts, owner-1 signed in, and a visible window to be the
// dialog's parent. The second account is there so that a test can switch users while a
// verification is under way.
class ReauthenticationTest : public ::testing::Test
{
public:
    ReauthenticationTest()
    {
        auth.addAccount(u"owner-1"_s, u"owner@example.com"_s, u"secret1"_s);
        auth.addAccount(u"other-2"_s, u"other@example.com"_s, u"secret2"_s);
        auth.setCurrentUser(u"owner-1"_s);
        screen->resize(600, 600);
        screen->show();
    }

    ~ReauthenticationTest() override
    {
        // The window goes first and takes an open dialog with it. The last two calls then let the
        // work that this and abandon() have queued run while the clock, the auth client and the
        // browser still exist.
        screen.reset();
        browser.abandon();
        flushDeferredDeletes();
        settle();
    }

    // The task needs the event loop to move on, so a test waits for done() before it reads
    // result().
    std::unique_ptr<TaskProbe<bool>> ensureRecent()
    {
        return std::make_unique<TaskProbe<bool>>(
            ReauthenticationService::ensureRecent(screen.get(), auth, clock));
    }

    // Takes no clock, so the dialog appears whatever the age of the sign-in. The hooks route phone
    // and Google proofs to the scripted browser; ensureRecent() above passes none, which is why
    // the browser tests start here.
    std::unique_ptr<TaskProbe<bool>> verify()
    {
        ReauthenticationDialog::Hooks hooks;
        hooks.phoneCredential = browser.phoneCredential();
        hooks.googleCredential = browser.googleCredential();
        return std::make_unique<TaskProbe<bool>>(
            ReauthenticationService::verify(screen.get(), auth, std::move(hooks)));
    }

    // Looked up afresh on each call, so that tests keep no pointer to a dialog that may have
    // closed. It is null when there is no dialog or the screen has been destroyed.
    ReauthenticationDialog *dialog() const
    {
        return screen ? screen->findChild<ReauthenticationDialog *>(u"reauthenticationDialog"_s)
                      : nullptr;
    }

    // A timeout is recorded as a failure but does not stop the test, and the result may then be
    // null. Callers therefore wrap the call in ASSERT_TRUE before they touch the dialog.
    ReauthenticationDialog *waitForDialog() const
    {
        EXPECT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
        return dialog();
    }

    // The lookup needs both the object name and the type to match. A miss is reported by name and
    // returned as null, so a caller that uses the result directly relies on the dialog being open.
    template<typename T = QWidget>
    T *inDialog(const QString &name) const
    {
        T *widget = dialog() ? dialog()->findChild<T *>(name) : nullptr;
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    BusyButton *verifyButton() const { return inDialog<BusyButton>(u"reauthenticationVerify"_s); }

    // Replaces the signed-in user as a whole. The dialog derives its methods from `providers`, not
    // from which of the address and the number are set. No credential is registered here: a test
    // that expects a browser proof to be accepted adds one with addCredential().
    void setUser(const QString &uid, std::optional<QString> email, std::optional<QString> phone,
                 QList<AuthProviderInfo> providers)
    {
        AuthUser user;
        user.uid = uid;
        user.email = std::move(email);
        user.phoneNumber = std::move(phone);
        user.providerData = std::move(providers);
        auth.setUser(user);
    }

    /// Signs in a user whose only login is the phone number.
    void setPhoneOnlyUser() { setUser(u"phone-3"_s, std::nullopt, kPhone, {provider(u"phone"_s)}); }

    ManualClock clock {kNow};
    FakeAuthClient auth;
    test::ScriptedBrowserCredentials browser;
    std::unique_ptr<QWidget> screen = std::make_unique<QWidget>();
};

TEST_F(ReauthenticationTest, ARecentSignInPassesWithoutADialog)
{
    // One second inside the limit of 240 s.
    auth.setAuthTime(kNow - 239s);
    auto probe = ensureRecent();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_TRUE(probe->result());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ReauthenticationTest, AnOldSignInAsksAndCancelAnswersFalse)
{
    // Exactly at the limit, which already counts as old.
    auth.setAuthTime(kNow - 240s);
    auto probe = ensureRecent();
    ASSERT_TRUE(waitForDialog());
    EXPECT_EQ(dialog()->windowTitle(), u"Verify your identity"_s);
    EXPECT_EQ(inDialog<QLabel>(u"reauthenticationIntro"_s)->text(),
              u"Verify your current sign-in to edit profile and payment details."_s);
    // A password-only account: no chips, its address and the field, which has the focus.
    EXPECT_TRUE(dialog()->findChildren<QPushButton *>(u"reauthPasswordChip"_s).isEmpty());
    EXPECT_EQ(inDialog<QLabel>(u"reauthenticationEmail"_s)->text(), u"owner@example.com"_s);
    QLineEdit *password = inDialog<QLineEdit>(u"currentPasswordField"_s);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(waitUntil([&] { return password->hasFocus(); }));
    EXPECT_EQ(verifyButton()->text(), u"Verify"_s);

    // Escape rejects a QDialog just as a cancel button does, so the task must end with false and
    // without any call to the auth service.
    QTest::keyClick(password, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
    EXPECT_EQ(auth.calls(Call::reauthenticate), 0);
}

TEST_F(ReauthenticationTest, TheCurrentPasswordProvesItAndRefreshesTheToken)
{
    auto probe = ensureRecent(); // the fake's token does not say when: always asks
    ASSERT_TRUE(waitForDialog());
    // Counted once the dialog is up, so that token reads made before it do not enter the
    // difference checked at the end.
    const int tokenReadsBefore = auth.calls(Call::getIdToken);
    QLineEdit *password = inDialog<QLineEdit>(u"currentPasswordField"_s);

    password->setText(u"wrong"_s);
    EXPECT_EQ(password->displayText(), QString(5, QChar(0x2022))) << "a bullet for each character";
    QTest::keyClick(password, Qt::Key_Return);
    // Both conditions are needed: a dialog whose attempt has not begun is idle too, but shows no
    // error yet.
    ASSERT_TRUE(waitUntil([&] { return !dialog()->isBusy() && !dialog()->errorText().isEmpty(); }));
    EXPECT_EQ(dialog()->errorText(), u"The email address or password is incorrect."_s);
    EXPECT_TRUE(dialog()->isVisible()) << "another try is possible";
    EXPECT_FALSE(probe->done());

    password->setText(u"secret1"_s);
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_TRUE(probe->result());
    const QList<FakeAuthClient::Credentials> tries = auth.credentials(Call::reauthenticate);
    // The refused password is the first entry and the accepted one the second. Of the two tries
    // only the accepted one may add a token read, hence the difference of one below.
    ASSERT_EQ(tries.size(), 2);
    EXPECT_EQ(tries[1].email, u"owner@example.com"_s);
    EXPECT_EQ(tries[1].password, u"secret1"_s);
    EXPECT_EQ(auth.calls(Call::getIdToken), tokenReadsBefore + 1) << "the forced refresh";
}

TEST_F(ReauthenticationTest, AnEmptyPasswordIsRefusedWithoutStartingAnything)
{
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    inDialog<QLineEdit>(u"currentPasswordField"_s)->setText(QString());
    verifyButton()->click();
    // Checked before any waiting, because the refusal happens within the click. The settle()
    // further down gives a call that was started by mistake the time to show up in the count.
    EXPECT_EQ(dialog()->errorText(), u"Enter your current password."_s);
    EXPECT_TRUE(inDialog<QLabel>(u"reauthenticationError"_s)->isVisible());
    settle();
    EXPECT_EQ(auth.calls(Call::reauthenticate), 0);
    EXPECT_FALSE(dialog()->isBusy());
    inDialog<QPushButton>(u"reauthenticationCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
}

TEST_F(ReauthenticationTest, PressingVerifyTwiceStartsOneReauthentication)
{
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    // A held call stays unanswered until release(), so the busy state can be inspected without a
    // race.
    auth.hold(Call::reauthenticate);
    inDialog<QLineEdit>(u"currentPasswordField"_s)->setText(u"secret1"_s);
    verifyButton()->click();
    EXPECT_TRUE(dialog()->isBusy());
    EXPECT_FALSE(verifyButton()->isEnabled());
    EXPECT_TRUE(verifyButton()->progress()->isVisible());
    // Read-only and not disabled: Qt takes the focus away from a widget that is disabled, and the
    // next line needs the field to keep it.
    EXPECT_TRUE(inDialog<QLineEdit>(u"currentPasswordField"_s)->isReadOnly());
    EXPECT_TRUE(inDialog<QLineEdit>(u"currentPasswordField"_s)->hasFocus());
    // Tries both ways in, the button and Return in the field that still has the focus.
    verifyButton()->click();
    QTest::keyClick(inDialog<QLineEdit>(u"currentPasswordField"_s), Qt::Key_Return);
    settle();
    EXPECT_EQ(auth.calls(Call::reauthenticate), 1);
    auth.release(Call::reauthenticate);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_TRUE(probe->result());
    // Counted again after the answer, to show that the extra presses were not stored up and
    // started later.
    EXPECT_EQ(auth.calls(Call::reauthenticate), 1);
}

TEST_F(ReauthenticationTest, AnotherSignInMeanwhileIsNeverAVerification)
{
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    // The order makes the case: the call starts for owner-1, the user changes while it is held,
    // and only then does the answer arrive. The password is right for owner-1, so the change of
    // user is all that can spoil the result.
    auth.hold(Call::reauthenticate);
    inDialog<QLineEdit>(u"currentPasswordField"_s)->setText(u"secret1"_s);
    verifyButton()->click();
    auth.setCurrentUser(u"other-2"_s);
    auth.release(Call::reauthenticate);
    ASSERT_TRUE(waitUntil([&] { return !dialog()->isBusy(); }));
    EXPECT_EQ(dialog()->errorText(),
              u"Your sign-in session changed. Close this dialog and sign in again."_s);
    // The error does not end the task. It is the cancel below that turns it into false.
    EXPECT_FALSE(probe->done());
    inDialog<QPushButton>(u"reauthenticationCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
}

TEST_F(ReauthenticationTest, EnsureRecentRefusesWhenAnotherUserIsSignedInAfterTheDialog)
{
    auto probe = ensureRecent();
    ASSERT_TRUE(waitForDialog());
    // The dialog succeeded for its user; the switch lands before ensureRecent looks again.
    QObject::connect(dialog(), &QDialog::accepted, screen.get(),
                     [this] { auth.setCurrentUser(u"other-2"_s); });
    // The switch hangs on accepted(), when the dialog has already taken the proof. What is left to
    // turn the answer into false is the second look that ensureRecent takes at the user.
    inDialog<QLineEdit>(u"currentPasswordField"_s)->setText(u"secret1"_s);
    verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
}

TEST_F(ReauthenticationTest, ATokenFailureIsShownAndNothingIsVerified)
{
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    // Set once the dialog is up, so the failure hits the token read that follows an accepted
    // proof. The password is correct, yet without that read the verification must not count.
    auth.failNext(Call::getIdToken, std::make_exception_ptr(std::runtime_error("offline")));
    inDialog<QLineEdit>(u"currentPasswordField"_s)->setText(u"secret1"_s);
    verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog()->isBusy(); }));
    EXPECT_EQ(dialog()->errorText(),
              u"Verification failed. Check your connection and try again."_s);
    EXPECT_FALSE(probe->done());
    inDialog<QPushButton>(u"reauthenticationCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
}

TEST_F(ReauthenticationTest, APhoneOnlyUserVerifiesTheirOwnNumberInTheBrowser)
{
    setPhoneOnlyUser();
    // Registered for phone-3, the signed-in user, so the fake accepts it as that user's own proof.
    const AuthCredential own = AuthCredential::phone(u"session-3"_s, u"123456"_s);
    auth.addCredential(own, u"phone-3"_s);
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    EXPECT_EQ(dialog()->methods(), QList<Method> {Method::Phone});
    // With a single method there is nothing to choose, so no chip is made for it.
    EXPECT_TRUE(dialog()->findChildren<QPushButton *>(u"reauthPhoneChip"_s).isEmpty());
    EXPECT_EQ(inDialog<QLabel>(u"reauthenticationPhoneText"_s)->text(),
              u"Verify +919812345678 in your browser, then return here."_s);
    EXPECT_FALSE(inDialog<QLineEdit>(u"currentPasswordField"_s)->isVisible());
    EXPECT_EQ(verifyButton()->text(), u"Verify in browser"_s);
    const int tokenReadsBefore = auth.calls(Call::getIdToken);

    verifyButton()->click();
    // The browser can be answered only after the request has reached it, so the tests wait for
    // this before they call answer() or fail().
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    EXPECT_EQ(browser.requests().last().kind, u"phone"_s);
    EXPECT_EQ(browser.requests().last().phone, kPhone);
    EXPECT_TRUE(dialog()->isBusy());
    EXPECT_TRUE(verifyButton()->progress()->isVisible());
    browser.answer(own);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_TRUE(probe->result());
    ASSERT_EQ(auth.browserCredentials(Call::reauthenticate).size(), 1);
    EXPECT_EQ(auth.browserCredentials(Call::reauthenticate)[0].verificationId, u"session-3"_s);
    EXPECT_EQ(auth.calls(Call::getIdToken), tokenReadsBefore + 1) << "the forced refresh";
    EXPECT_EQ(auth.currentUid(), u"phone-3"_s);
}

TEST_F(ReauthenticationTest, GoogleExpectsTheAddressOfTheFirstLinkedGoogleLogin)
{
    // Two Google logins with different addresses: the browser must be asked for the first one,
    // whatever follows it in the list.
    setUser(u"mixed-6"_s, u"mixed@example.com"_s, std::nullopt,
            {provider(u"password"_s),
             {u"google.com"_s, u"first@example.com"_s, std::nullopt},
             {u"google.com"_s, u"second@example.com"_s, std::nullopt}});
    const AuthCredential own = AuthCredential::google(u"token-6"_s);
    auth.addCredential(own, u"mixed-6"_s);
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    EXPECT_EQ(dialog()->methods(), (QList<Method> {Method::Password, Method::Google}));
    // Password comes first in the list of methods, so Google has to be chosen before verifying.
    inDialog<QPushButton>(u"reauthGoogleChip"_s)->click();
    verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    EXPECT_EQ(browser.requests().last().kind, u"google"_s);
    EXPECT_EQ(browser.requests().last().expectedEmail, u"first@example.com"_s);
    browser.answer(own);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_TRUE(probe->result());
    ASSERT_EQ(auth.browserCredentials(Call::reauthenticate).size(), 1);
    EXPECT_EQ(auth.browserCredentials(Call::reauthenticate)[0].idToken, u"token-6"_s);
    EXPECT_EQ(auth.calls(Call::reauthenticate), 1) << "one path for every method";
    EXPECT_TRUE(auth.credentials(Call::reauthenticate).isEmpty()) << "no password was used";
}

TEST_F(ReauthenticationTest, AFailedBrowserVerificationShowsTheTextOfItsMethod)
{
    setUser(u"both-7"_s, std::nullopt, kPhone, {provider(u"phone"_s), provider(u"google.com"_s)});
    // Both credentials are valid, but for other-2 and not for the signed-in both-7. They must
    // therefore fail as a changed session and not as a wrong code.
    const AuthCredential phoneOfOther = AuthCredential::phone(u"session-2"_s, u"222222"_s);
    const AuthCredential googleOfOther = AuthCredential::google(u"token-2"_s);
    auth.addCredential(phoneOfOther, u"other-2"_s);
    auth.addCredential(googleOfOther, u"other-2"_s);
    // A code that proves no number: the auth service refuses it.
    const AuthCredential wrongCode = AuthCredential::phone(u"session-7"_s, u"999999"_s);
    // One answer from the browser and the text that the dialog must show for it under the given
    // method.
    struct Case
    {
        const char *name;
        Method method;
        std::function<void(test::ScriptedBrowserCredentials &)> answer;
        QString expected;
    };
    const auto fails = [](QString code, QString message = {}) {
        // Captures copies, because the returned function is called long after the arguments of
        // `fails` have gone.
        return [code, message](test::ScriptedBrowserCredentials &b) { b.fail(code, message); };
    };
    // A plain exception carries no error code, so the expected text depends on the method alone
    // and differs between phone and Google.
    const auto breaks = [](test::ScriptedBrowserCredentials &b) {
        b.fail(std::make_exception_ptr(std::runtime_error("listener gone")));
    };
    // The two expired cases hand in kExpired as the error's own message and expect it in the
    // dialog under either method. The cases that pass only a code expect a text chosen by the
    // dialog's side.
    const std::vector<Case> cases {
        {"phone cancelled", Method::Phone, fails(u"desktop-auth-cancelled"_s),
         u"Verification failed. Please try again."_s},
        {"phone expired", Method::Phone, fails(u"desktop-auth-timeout"_s, kExpired), kExpired},
        {"phone hand-off broke", Method::Phone, breaks,
         u"Verification failed. Check your connection and try again."_s},
        {"phone of another account", Method::Phone,
         [&](test::ScriptedBrowserCredentials &b) { b.answer(phoneOfOther); }, kSessionChanged},
        // The page has closed with the code: only a new verification brings a new one.
        {"phone code wrong", Method::Phone,
         [&](test::ScriptedBrowserCredentials &b) { b.answer(wrongCode); },
         u"The SMS code was not correct. Verify your mobile number again to get a new code."_s},
        {"Google without a browser", Method::Google, fails(u"desktop-browser-unavailable"_s),
         u"Could not open your browser. Set a default browser and retry."_s},
        {"Google expired", Method::Google, fails(u"desktop-auth-timeout"_s, kExpired), kExpired},
        {"Google hand-off broke", Method::Google, breaks,
         u"Google sign-in failed. Check your connection and try again."_s},
        {"Google of another account", Method::Google,
         [&](test::ScriptedBrowserCredentials &b) { b.answer(googleOfOther); }, kSessionChanged},
    };
    // One dialog serves all cases, so each one also shows that a verification can start again
    // after the failure before it.
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inDialog<QPushButton>(c.method == Method::Phone ? u"reauthPhoneChip"_s
                                                        : u"reauthGoogleChip"_s)
            ->click();
        verifyButton()->click();
        ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
        c.answer(browser);
        // The dialog has been busy since the request went out, so being idle again means that the
        // answer has been dealt with.
        ASSERT_TRUE(waitUntil([&] { return !dialog()->isBusy(); }));
        EXPECT_EQ(dialog()->errorText(), c.expected);
        EXPECT_TRUE(dialog()->isVisible()) << "another try is possible";
        EXPECT_TRUE(verifyButton()->hasFocus()) << "ready for another try";
        EXPECT_FALSE(probe->done());
        // Nothing changed: the same user, the same session.
        EXPECT_EQ(auth.currentUid(), u"both-7"_s);
    }
    inDialog<QPushButton>(u"reauthenticationCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
}

TEST_F(ReauthenticationTest, PressingVerifyInBrowserTwiceStartsOneVerification)
{
    setPhoneOnlyUser();
    const AuthCredential own = AuthCredential::phone(u"session-3"_s, u"123456"_s);
    auth.addCredential(own, u"phone-3"_s);
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    // The clicks follow each other without waiting, so the second one already meets the busy state
    // that the first has set.
    verifyButton()->click();
    verifyButton()->click();
    // Enter where the keyboard is now: never on "Cancel", which would end the verification.
    EXPECT_FALSE(inDialog<QPushButton>(u"reauthenticationCancel"_s)->hasFocus());
    // The focus may be nowhere while a verification runs. The key then goes to the dialog itself,
    // where Return presses the default button of a QDialog if there is one.
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : dialog(), Qt::Key_Return);
    settle();
    // One request shows that no press started a second verification, and the unfinished probe that
    // none of them cancelled the first.
    EXPECT_EQ(browser.requests().size(), 1);
    EXPECT_FALSE(probe->done());
    browser.answer(own);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_TRUE(probe->result());
    EXPECT_EQ(browser.requests().size(), 1);
    EXPECT_EQ(auth.calls(Call::reauthenticate), 1);
}

TEST_F(ReauthenticationTest, AnotherSignInWhileTheBrowserVerifiesIsNeverAVerification)
{
    setPhoneOnlyUser();
    const AuthCredential own = AuthCredential::phone(u"session-3"_s, u"123456"_s);
    auth.addCredential(own, u"phone-3"_s);
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    // Here the user changes before the browser answers, so no reauthentication has begun yet. The
    // credential must then be dropped unused, which the count of zero calls below shows, while the
    // password variant of this case has its call already running.
    auth.setCurrentUser(u"other-2"_s);
    browser.answer(own);
    ASSERT_TRUE(waitUntil([&] { return !dialog()->isBusy(); }));
    EXPECT_EQ(dialog()->errorText(), kSessionChanged);
    EXPECT_EQ(auth.calls(Call::reauthenticate), 0) << "the credential is not used";
    EXPECT_EQ(auth.currentUid(), u"other-2"_s);
    EXPECT_FALSE(probe->done());
    inDialog<QPushButton>(u"reauthenticationCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
}

TEST_F(ReauthenticationTest, ChipsOfferEveryLinkedMethodInOrder)
{
    // The logins are linked as Google, phone, password, but the dialog keeps its own order of
    // Password, Phone, Google and starts with the first of them.
    setUser(u"all-4"_s, u"all@example.com"_s, u"+919812345678"_s,
            {provider(u"google.com"_s), provider(u"phone"_s), provider(u"password"_s)});
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    EXPECT_EQ(dialog()->methods(),
              (QList<Method> {Method::Password, Method::Phone, Method::Google}));
    EXPECT_EQ(dialog()->selectedMethod(), Method::Password);
    auto *passwordChip = inDialog<QPushButton>(u"reauthPasswordChip"_s);
    auto *phoneChip = inDialog<QPushButton>(u"reauthPhoneChip"_s);
    auto *googleChip = inDialog<QPushButton>(u"reauthGoogleChip"_s);
    EXPECT_EQ(passwordChip->text(), u"Password"_s);
    EXPECT_EQ(phoneChip->text(), u"SMS code"_s);
    EXPECT_EQ(googleChip->text(), u"Google"_s);
    EXPECT_TRUE(passwordChip->isChecked());
    test::keepScreenshot(dialog(), u"reauthentication_password"_s);

    // Provokes an error on purpose, so that the click on the phone chip has something to clear.
    verifyButton()->click(); // empty password
    EXPECT_FALSE(dialog()->errorText().isEmpty());
    phoneChip->click();
    EXPECT_EQ(dialog()->selectedMethod(), Method::Phone);
    EXPECT_TRUE(dialog()->errorText().isEmpty()) << "choosing a method clears the error";
    EXPECT_TRUE(phoneChip->isChecked());
    EXPECT_FALSE(passwordChip->isChecked());
    EXPECT_EQ(verifyButton()->text(), u"Verify in browser"_s);
    EXPECT_TRUE(waitUntil([&] { return verifyButton()->hasFocus(); }))
        << "Enter verifies in the browser, it does not cancel";
    test::keepScreenshot(dialog(), u"reauthentication_phone"_s);

    googleChip->click();
    EXPECT_EQ(inDialog<QLabel>(u"reauthenticationGoogleText"_s)->text(),
              u"Choose the Google account linked to this sign-in."_s);
    EXPECT_EQ(verifyButton()->text(), u"Verify"_s);
    test::keepScreenshot(dialog(), u"reauthentication_google"_s);
    verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    EXPECT_EQ(browser.requests().last().kind, u"google"_s);
    // The linked Google login has no address here: any account may be chosen in the browser.
    EXPECT_EQ(browser.requests().last().expectedEmail, std::nullopt);
    EXPECT_FALSE(googleChip->isEnabled()) << "no other method while the browser has it";
    // The same code under the phone method gives the general "Verification failed" text; for
    // Google the dialog says that the verification was cancelled.
    browser.fail(u"desktop-auth-cancelled"_s);
    // The phone chip cleared the earlier error, so any text now comes from this failure.
    ASSERT_TRUE(waitUntil([&] { return !dialog()->errorText().isEmpty(); }));
    EXPECT_EQ(dialog()->errorText(), u"Browser verification was cancelled. You can try again."_s);
    inDialog<QPushButton>(u"reauthenticationCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
}

TEST_F(ReauthenticationTest, AnAccountWithoutASupportedMethodCanOnlyCancel)
{
    // The user has an address but no password login, and the address alone must not bring up the
    // password method.
    setUser(u"apple-5"_s, u"a@example.com"_s, std::nullopt, {provider(u"apple.com"_s)});
    auto probe = verify();
    ASSERT_TRUE(waitForDialog());
    EXPECT_EQ(inDialog<QLabel>(u"reauthenticationNoMethod"_s)->text(),
              u"This account has no verification method supported on this device. Open the "
              u"Android app and verify using your existing sign-in method."_s);
    // findChildren() searches all levels, so a single hit proves that neither a verify button nor
    // any chip was made.
    const QList<QPushButton *> buttons = dialog()->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), u"Cancel"_s);
    buttons[0]->click();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
}

TEST_F(ReauthenticationTest, NobodySignedInOrAScreenThatWentAwayAnswersFalse)
{
    // With nobody signed in there is no one to verify, so the task must end with false and never
    // open a dialog.
    auth.setCurrentUser(std::nullopt);
    auto signedOut = ensureRecent();
    ASSERT_TRUE(waitUntil([&] { return signedOut->done(); }));
    EXPECT_FALSE(signedOut->result());
    EXPECT_EQ(dialog(), nullptr);

    auth.setCurrentUser(u"owner-1"_s);
    auto probe = ensureRecent();
    ASSERT_TRUE(waitForDialog());
    // Destroys the dialog's parent while the task waits for an answer. The task must then finish
    // with false, not wait for a dialog that no longer exists; the auth client stays alive
    // throughout.
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_FALSE(probe->result());
}

} // namespace
} // namespace parvelo::reauthentication_service_test
