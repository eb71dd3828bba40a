/*
 * Drives a real LoginScreen widget through its buttons, fields and keys, while a fake auth client,
 * a scripted browser and a scripted profile preparation stand in for the services behind it. A
 * sign-in goes from a press to the auth client, then to the preparation with the chosen side, and
 * ends in the routing hook or in a snack bar text and a sign-out. The fixture hands all of these
 * to the screen as hooks and records what comes back, so tests compare recorded calls as well as
 * what is shown. Tests stop a flow midway by holding a call, change something such as the user or
 * the screen's lifetime, then release it. Waits poll a condition because the flows are coroutines
 * that finish on later turns of the event loop.
 */
#include "ui/accounts/login_screen.h"

#include "platform/async/completion.h"
#include "platform/auth/auth_exception.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "support/drivers/golden_texts.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/accounts/scripted_browser_credentials.h"
#include "ui/theme/palette.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::login_screen_test {
namespace {

using test::FakeAuthClient;
using Call = FakeAuthClient::Call;

// The expected texts are spelled out here and not taken from the screen, so a change of wording
// there makes a test fail. Adjacent literals join into one string before the suffix applies.
const QString unableToSignIn
    = u"Unable to sign in with this email and password. Use your original login method or reset "
      u"your password. Add another login method from Profile → Login & security in your "
      u"existing account."_s;
const QString emailTaken = u"This email already belongs to an account. Sign in with its original "
                           u"login method or reset its password."_s;
const QString phoneFailed = u"Phone verification could not finish. Please try again."_s;
const QString googleFailed = u"Google sign-in failed. Check your connection and try again."_s;
const QString expired = u"Browser verification expired. Return to the app and try again."_s;

// The constructor of the fixture ties these two to accounts: the phone credential signs in phone-3
// and the Google one other-2. A credential with another code, such as 999999, is tied to nobody.
const AuthCredential phoneCredential = AuthCredential::phone(u"session-7"_s, u"123456"_s);
const AuthCredential googleCredential = AuthCredential::google(u"google-id-token"_s);

/// The back end behind the screen's profile preparation: records the side and the signed-in
/// uid of each "bootstrapProfile", answers with `reply`, and can be held or made to fail.
struct FakePreparation
{
    // Held through a shared pointer by the fixture, the hook and each running answer, so a
    // preparation that is still suspended keeps its script and records alive.
    struct State
    {
        // Not owned. The fixture sets it before a screen exists, because answer() dereferences it
        // without a check.
        const FakeAuthClient *auth = nullptr;
        QStringList actions;
        QList<bool> sides;
        QList<std::optional<QString>> uids;
        // Null means success. When set, it is thrown in place of the reply, so `reply` does not
        // matter then.
        std::exception_ptr failure;
        // The default passes the screen's check of the profile, so a test that leaves it alone
        // gets a successful login.
        ValueMap reply {{u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}};
        // Stays set after release(), so later preparations wait as well until a test clears it.
        bool hold = false;
        std::vector<Completion<bool>> waiting;
    };

    // A static coroutine with parameters by value: they are copied or moved into the coroutine's
    // frame and stay valid across the suspension. Recording comes first, then the wait, then the
    // failure, so a call that is held or fails is recorded too.
    static QCoro::Task<ValueMap> answer(std::shared_ptr<State> state, QString action,
                                        ValueMap payload)
    {
        state->actions.append(action);
        state->sides.append(payload[u"customerLogin"_s].isTrue());
        // The uid at the moment of the call, which shows whether the sign-in had already taken
        // effect when the preparation began.
        state->uids.append(state->auth->currentUid());
        if (state->hold) {
            Completion<bool> done;
            // The list gets a copy while the coroutine awaits the local one. Completing the copy
            // in release() is what lets this coroutine go on.
            state->waiting.push_back(done);
            co_await done;
        }
        // Read after the wait, so what counts is the script at the time of the release and not at
        // the time of the call.
        if (state->failure)
            std::rethrow_exception(state->failure);
        // A copy: co_return of a member would move it out of the script.
        ValueMap reply = state->reply;
        co_return reply;
    }

    // Lets the held preparations go on, each with the failure or reply then in the script.
    void release()
    {
        // The list is emptied before anything is completed. If a resumed flow asks for another
        // preparation, its entry lands in the new list and not in the vector being walked.
        auto waiting = std::exchange(state->waiting, {});
        for (auto &done : waiting)
            done.complete(true);
    }

    std::shared_ptr<State> state = std::make_shared<State>();
};

using test::typeText;

// Owns the fakes, the window and the records that the tests compare. Members are public because
// the case tables hold lambdas that reach them through a LoginScreenTest reference, which
// protected access would forbid from a derived test class.
class LoginScreenTest : public ::testing::Test
{
public:
    // Sets up three accounts: owner-1 and other-2 with a password, phone-3 with a number alone.
    // The snack bar clock goes in before any widget can show a message. The window has a fixed
    // size, so the golden comparison does not depend on a default one.
    LoginScreenTest()
    {
        setSnackBarTimers(&clock);
        preparation.state->auth = &auth;
        auth.addAccount(u"owner-1"_s, u"owner@example.com"_s, u"secret1"_s);
        auth.addAccount(u"other-2"_s, u"other@example.com"_s, u"secret2"_s);
        FakeAuthClient::Account phoneOnly;
        phoneOnly.uid = u"phone-3"_s;
        phoneOnly.phoneNumber = u"+919812345678"_s;
        auth.addAccount(phoneOnly);
        auth.addCredential(phoneCredential, u"phone-3"_s);
        auth.addCredential(googleCredential, u"other-2"_s);
        host->resize(600, 900);
        // A layout built with a widget as its parent installs itself there, so the pointer need
        // not be kept; open() gets it back through host->layout().
        new QVBoxLayout(host.get());
    }

    // The order matters. Deleting the window takes the screen with it, then the browser requests
    // still open are abandoned, and the event loop gets a chance to finish what that sets off. The
    // clock is taken away last, since it is a member about to die and the snack bars would
    // otherwise keep a dangling pointer.
    ~LoginScreenTest() override
    {
        host.reset();
        browser.abandon();
        flushDeferredDeletes();
        settle();
        setSnackBarTimers(nullptr);
    }

    // Builds a fresh set of hooks for one screen. Some of them capture `this`, so they must not be
    // called after the fixture is gone; the destructor winds the flows down for that reason.
    LoginScreen::AfterSignIn afterSignIn()
    {
        LoginScreen::AfterSignIn hooks;
        // A plain lambda that hands over to a static coroutine. Were the lambda itself the
        // coroutine, its capture would live in the closure, and a closure destroyed during the
        // wait would leave the coroutine with a dangling state.
        hooks.secureAction = [state = preparation.state](QString action, ValueMap payload) {
            return FakePreparation::answer(state, std::move(action), std::move(payload));
        };
        hooks.signOut = [this] {
            // Counts sign-outs the screen asks for. Tests that change the user with
            // auth.setCurrentUser() do not pass here, so their cleanup leaves the count alone.
            ++signOuts;
            return auth.signOut();
        };
        // Records the page and leaves it in place, so a test can still look at the screen after a
        // successful login.
        hooks.restartRouting = [this](QWidget *page) { restartedFrom.append(page); };
        hooks.phoneCredential = browser.phoneCredential();
        hooks.googleCredential = browser.googleCredential();
        return hooks;
    }

    // Puts a new screen into the window, which owns it. Tests that open more than once delete the
    // screen before, as the old one would otherwise stay in the layout. The window must be shown,
    // because isVisible() is false for a child of a hidden window.
    void open()
    {
        screen = new LoginScreen(auth, afterSignIn(), host.get());
        host->layout()->addWidget(screen);
        host->show();
    }

    // ASSERT_TRUE needs a function that returns void, so a missing widget is a non-fatal failure
    // with its name in the log, and null goes back to the caller. Hidden widgets are found too,
    // which lets tests fill the form of the method not shown.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        T *widget = screen->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
    QLineEdit *field(const QString &name) const { return find<QLineEdit>(name); }

    void fillEmail(const QString &email, const QString &password)
    {
        field(u"emailField"_s)->setText(email);
        field(u"passwordField"_s)->setText(password);
    }

    // Empty when no snack bar is up, so comparing with QString() checks that nothing was told. It
    // looks on the window and not on the screen, and so works after the screen is deleted.
    QString snackBarText() const
    {
        const SnackBar *shown = SnackBar::current(host.get());
        return shown ? shown->text() : QString();
    }

    /// Waits until the screen is idle again and shows `text`.
    void expectMessage(const QString &text)
    {
        // Text and idle state are polled in one condition, so it does not matter which of them
        // comes first. On a timeout the log names the text that was up instead.
        EXPECT_TRUE(waitUntil([&] { return snackBarText() == text && !screen->isBusy(); }))
            << "shown: " << snackBarText().toStdString();
    }

    // Asks findChild directly and not find(), since null is an ordinary answer here: several tests
    // check that no dialog is open.
    QDialog *createAccountDialog() const
    {
        return screen->findChild<QDialog *>(u"createAccountDialog"_s);
    }

    // Given to the snack bar timers by the constructor; no test here advances it.
    ManualClock clock;
    FakeAuthClient auth;
    test::ScriptedBrowserCredentials browser;
    FakePreparation preparation;
    int signOuts = 0;
    // The pages given to the routing hook, in order. They are compared as addresses and not
    // dereferenced, so an entry may outlive its page; loops that open a new screen clear the list
    // first.
    QList<QWidget *> restartedFrom;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Turns null when the screen is deleted, by a test or by the navigator. Tests read it both to
    // know that the screen is gone and to delete it early.
    QPointer<LoginScreen> screen;
};

TEST_F(LoginScreenTest, ShowsTheBusinessSideWithTheEmailMethodAtFirst)
{
    open();
    EXPECT_FALSE(screen->isCustomerLogin());
    EXPECT_TRUE(screen->isEmailLogin());
    // Compared before anything is typed, so the picture is that of the untouched screen.
    EXPECT_TRUE(test::matchesGolden(*screen, u"login_business_email"_s));
    const QLabel *icon = find<QLabel>(u"loginIcon"_s);
    EXPECT_EQ(icon->pixmap().size(), QSize(80, 80));
    EXPECT_TRUE(button(u"businessSideButton"_s)->isChecked());
    EXPECT_TRUE(button(u"emailMethodChip"_s)->isChecked());
    EXPECT_EQ(field(u"passwordField"_s)->echoMode(), QLineEdit::Password);
    // displayText() gives what is drawn, while text() would give the password itself. Two typed
    // characters must come out as two bullets.
    field(u"passwordField"_s)->setText(u"ab"_s);
    EXPECT_EQ(field(u"passwordField"_s)->displayText(), QString(2, QChar(0x2022)))
        << "a bullet for each character";
    field(u"passwordField"_s)->clear();
    EXPECT_TRUE(field(u"emailField"_s)->isVisible());
    EXPECT_FALSE(field(u"mobileField"_s)->isVisible());
    // The hooks from afterSignIn() carry no quick appointment button, and without one the note
    // must be absent too.
    EXPECT_EQ(screen->findChild<QLabel *>(u"quickAppointmentNote"_s), nullptr);
}

// Side and method are independent: the mobile form stays when the side changes back to business,
// and only the heading follows the side.
TEST_F(LoginScreenTest, SideAndMethodChangeTheHeadingAndTheForm)
{
    open();
    button(u"customerSideButton"_s)->click();
    EXPECT_TRUE(screen->isCustomerLogin());
    EXPECT_TRUE(button(u"customerSideButton"_s)->isChecked());
    EXPECT_FALSE(button(u"businessSideButton"_s)->isChecked());
    EXPECT_EQ(find<QLabel>(u"loginHeading"_s)->text(), u"Login as a Customer"_s);

    button(u"mobileMethodChip"_s)->click();
    EXPECT_FALSE(screen->isEmailLogin());
    EXPECT_TRUE(button(u"mobileMethodChip"_s)->isChecked());
    EXPECT_FALSE(button(u"emailMethodChip"_s)->isChecked());
    EXPECT_TRUE(field(u"mobileField"_s)->isVisible());
    EXPECT_FALSE(field(u"emailField"_s)->isVisible());
    EXPECT_EQ(find<QLabel>(u"mobilePrefix"_s)->text(), u"+91  "_s);
    EXPECT_EQ(field(u"mobileField"_s)->placeholderText(), u"Enter Mobile Number"_s);
    // The country code is a label of its own, so the limit of ten covers the national number
    // alone. The phone sign-in test sees both joined: 9812345678 is asked for as +919812345678.
    EXPECT_EQ(field(u"mobileField"_s)->maxLength(), 10);
    EXPECT_EQ(button(u"phoneButton"_s)->text(), u"Continue with phone"_s);

    button(u"businessSideButton"_s)->click();
    EXPECT_FALSE(screen->isCustomerLogin());
    EXPECT_EQ(find<QLabel>(u"loginHeading"_s)->text(), u"Login to your Business / Clinic"_s);
}

// Builds the screen directly, because open() would use the default hooks. Nothing here depends on
// the window being shown.
TEST_F(LoginScreenTest, QuickAppointmentButtonComesWithItsNote)
{
    LoginScreen::AfterSignIn hooks = afterSignIn();
    // Returns a button without a parent. Finding it below the screen afterwards proves that the
    // screen took it in.
    hooks.quickAppointmentButton = [] {
        auto *quick = new QPushButton(u"Quick appointment"_s);
        quick->setObjectName(u"quickAppointmentButton"_s);
        return quick;
    };
    screen = new LoginScreen(auth, hooks, host.get());
    EXPECT_TRUE(screen->findChild<QPushButton *>(u"quickAppointmentButton"_s));
    EXPECT_EQ(find<QLabel>(u"quickAppointmentNote"_s)->text(),
              u"Find a clinic or doctor and book in your browser.\nNo app login needed."_s);
}

TEST_F(LoginScreenTest, EmptyEmailOrPasswordAsksForBoth)
{
    open();
    // Three ways to be incomplete: both empty, an address that is empty once trimmed, and a
    // missing password. With two buttons that makes six presses, none of which may reach the auth
    // client.
    const std::vector<std::pair<QString, QString>> cases {
        {u""_s, u""_s}, {u"   "_s, u"secret1"_s}, {u"owner@example.com"_s, u""_s}};
    for (const auto &[email, password] : cases) {
        for (const char *name : {"loginButton", "createAccountButton"}) {
            SCOPED_TRACE(email.toStdString() + " / " + password.toStdString() + " " + name);
            fillEmail(email, password);
            button(QString::fromLatin1(name))->click();
            // Checked straight after the press, without a wait: the refusal comes within the
            // click, before any dialog or busy state.
            EXPECT_EQ(snackBarText(), u"Please enter your email and password."_s);
            EXPECT_FALSE(screen->isBusy());
            EXPECT_EQ(createAccountDialog(), nullptr);
        }
    }
    EXPECT_EQ(auth.calls(Call::signIn), 0);
    EXPECT_EQ(auth.calls(Call::createUser), 0);
}

// Follows one login per side from the typed text to the routing hook. The second pass uses a new
// screen, the same window and the same fakes.
TEST_F(LoginScreenTest, SignInPreparesTheChosenSideThenRestartsRouting)
{
    for (const bool customer : {false, true}) {
        SCOPED_TRACE(customer ? "customer side" : "business side");
        open();
        if (customer)
            button(u"customerSideButton"_s)->click();
        // The address is trimmed; the password goes as typed, blanks and Hindi included.
        field(u"emailField"_s)->setText(u"  owner@example.com "_s);
        typeText(field(u"passwordField"_s), u" पासवर्ड 1"_s);
        // Gives owner-1 the password typed above. It must be in place before the press, since the
        // constructor registered the account with another one.
        auth.addAccount(u"owner-1"_s, u"owner@example.com"_s, u" पासवर्ड 1"_s);
        button(u"loginButton"_s)->click();

        // Routing is the last hook of a successful login, so once it has run the sign-in and
        // preparation records below are complete.
        ASSERT_TRUE(waitUntil([&] { return !restartedFrom.isEmpty(); }));
        EXPECT_EQ(auth.credentials(Call::signIn).last().email, u"owner@example.com"_s);
        EXPECT_EQ(auth.credentials(Call::signIn).last().password, u" पासवर्ड 1"_s);
        EXPECT_EQ(preparation.state->actions, QStringList({u"bootstrapProfile"_s}));
        EXPECT_EQ(preparation.state->sides, QList<bool>({customer}));
        // value(0) gives an empty optional when nothing was recorded, so a missing call fails the
        // comparison and does not index past the end. Seeing owner-1 shows that the preparation
        // ran after the sign-in.
        EXPECT_EQ(preparation.state->uids.value(0), u"owner-1"_s);
        EXPECT_EQ(restartedFrom, QList<QWidget *>({screen.data()}));
        // Waited for on its own, because the screen may still be busy at the moment the routing
        // hook is called.
        EXPECT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
        EXPECT_FALSE(screen->isRouting());
        EXPECT_EQ(snackBarText(), QString());
        EXPECT_EQ(signOuts, 0);

        // Each pass must start from nothing: the whole-list comparisons above expect one entry,
        // and a leftover page in restartedFrom would end the next wait at once.
        delete screen;
        restartedFrom.clear();
        preparation.state->actions.clear();
        preparation.state->sides.clear();
        preparation.state->uids.clear();
        auth.setCurrentUser(std::nullopt);
    }
}

TEST_F(LoginScreenTest, BusyDisablesEveryControlAndASecondPressDoesNothing)
{
    open();
    fillEmail(u"owner@example.com"_s, u"secret1"_s);
    // Stops the flow inside the sign-in call, so the busy state lasts long enough to be looked at.
    auth.hold(Call::signIn);
    button(u"loginButton"_s)->click();
    ASSERT_TRUE(screen->isBusy());
    EXPECT_EQ(button(u"loginButton"_s)->text(), QString());
    EXPECT_TRUE(find<QProgressBar>(u"loginButtonProgress"_s)->isVisible());
    // The buttons of the email method and those common to both methods. The phone button has its
    // own busy check in the phone test.
    for (const char *name :
         {"businessSideButton", "customerSideButton", "mobileMethodChip", "emailMethodChip",
          "forgotPasswordButton", "loginButton", "createAccountButton", "googleButton"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(button(QString::fromLatin1(name))->isEnabled());
    }

    // QAbstractButton::click() does nothing on a disabled button. The settle() below gives a
    // wrongly started flow time to show up before the counts are read.
    button(u"loginButton"_s)->click();
    button(u"createAccountButton"_s)->click();
    button(u"customerSideButton"_s)->click();
    settle();
    EXPECT_EQ(auth.calls(Call::signIn), 1);
    EXPECT_EQ(auth.calls(Call::createUser), 0);
    EXPECT_FALSE(screen->isCustomerLogin());

    auth.release(Call::signIn);
    ASSERT_TRUE(waitUntil([&] { return !restartedFrom.isEmpty() && !screen->isBusy(); }));
    // False although the customer side was pressed while busy: the preparation goes by the side
    // that was chosen before.
    EXPECT_EQ(preparation.state->sides, QList<bool>({false}));
    EXPECT_EQ(button(u"loginButton"_s)->text(), u"Login"_s);
    EXPECT_FALSE(find<QProgressBar>(u"loginButtonProgress"_s)->isVisible());
    EXPECT_TRUE(button(u"googleButton"_s)->isEnabled());
}

// One scripted failure of the auth client and the text the screen must make of it.
struct CodeCase
{
    const char *name;
    bool createAccount;
    const char *code;
    // What the failure itself says. When it is empty, the text falls back on the code:
    // internal-error without a message gives "Login failed: internal-error".
    const char *message;
    QString expected;
};

// Some codes give a fixed text whatever the failure says, the rest a prefix with the message. The
// same code can differ by button: email-already-in-use is unableToSignIn on a login but emailTaken
// on a sign-up. For a login, an unknown user and a wrong password read alike.
TEST_F(LoginScreenTest, EachAuthenticationCodeGivesItsText)
{
    const std::vector<CodeCase> cases {
        {"sign-in wrong password", false, "wrong-password", "The password is incorrect.",
         unableToSignIn},
        {"sign-in invalid credential", false, "invalid-credential", "", unableToSignIn},
        {"sign-in unknown user", false, "user-not-found", "x", unableToSignIn},
        {"sign-in email in use", false, "email-already-in-use", "x", unableToSignIn},
        {"sign-in other credential", false, "account-exists-with-different-credential", "Exists.",
         u"Login failed: Exists."_s},
        {"sign-in too many", false, "too-many-requests",
         "Too many unsuccessful attempts. Try again later.",
         u"Login failed: Too many unsuccessful attempts. Try again later."_s},
        {"sign-in without message", false, "internal-error", "", u"Login failed: internal-error"_s},
        {"create email in use", true, "email-already-in-use", "x", emailTaken},
        {"create other credential", true, "account-exists-with-different-credential", "",
         emailTaken},
        {"create wrong password", true, "wrong-password", "", unableToSignIn},
        {"create not allowed", true, "operation-not-allowed", "",
         u"Account creation failed: operation-not-allowed"_s},
        {"create disabled", true, "user-disabled", "Disabled.",
         u"Account creation failed: Disabled."_s},
    };
    open();
    for (const CodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted before the press, as it applies to the next call of that kind. A sign-up
        // reaches its call after the dialog is confirmed.
        auth.failNext(c.createAccount ? Call::createUser : Call::signIn,
                      QString::fromLatin1(c.code), QString::fromUtf8(c.message));
        fillEmail(u"new@example.com"_s, u"secret9"_s);
        button(c.createAccount ? u"createAccountButton"_s : u"loginButton"_s)->click();
        if (c.createAccount) {
            ASSERT_TRUE(waitUntil([&] { return createAccountDialog(); }));
            createAccountDialog()
                ->findChild<QPushButton *>(u"confirmCreateAccountButton"_s)
                ->click();
        }
        expectMessage(c.expected);
        EXPECT_FALSE(auth.currentUser());
        // The user stays on the screen with the fields as they were.
        EXPECT_EQ(field(u"emailField"_s)->text(), u"new@example.com"_s);
        EXPECT_EQ(field(u"passwordField"_s)->text(), u"secret9"_s);
    }
    // Checked once for the whole table: no refused sign-in or sign-up went on to the preparation
    // or the routing.
    EXPECT_TRUE(preparation.state->sides.isEmpty());
    EXPECT_TRUE(restartedFrom.isEmpty());
}

// Runs three sign-up attempts on one screen: declined, closed, then confirmed. The side chosen at
// the start must survive the first two and reach the preparation of the third.
TEST_F(LoginScreenTest, SignUpAsksFirstAndCreatesTheAccountOnlyWhenConfirmed)
{
    open();
    button(u"customerSideButton"_s)->click();
    fillEmail(u" new@example.com"_s, u"secret9"_s);

    // Answered "Use existing account", or closed: nobody is signed up.
    for (const bool closeIt : {false, true}) {
        button(u"createAccountButton"_s)->click();
        // Guarded, because the dialog is deleted after its answer and the wait below watches for
        // just that.
        QPointer<QDialog> dialog = createAccountDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(screen->isBusy());
        EXPECT_EQ(dialog->windowTitle(), u"Create a separate account?"_s);
        // The typed address had a leading blank; the dialog names it without, which shows that
        // trimming happens before the question and not just before the sign-up.
        EXPECT_EQ(dialog->findChild<QLabel *>(u"createAccountText"_s)->text(),
                  u"Already registered with mobile or Google? Sign in with that method and add "
                  u"this email from Profile → Login & security to keep the same account and "
                  u"data.\n\nContinue only if you need a new account for new@example.com."_s);
        auto *useExisting = dialog->findChild<QPushButton *>(u"useExistingAccountButton"_s);
        ASSERT_TRUE(useExisting);
        EXPECT_EQ(useExisting->text(), u"Use existing account"_s);
        EXPECT_EQ(dialog->findChild<QPushButton *>(u"confirmCreateAccountButton"_s)->text(),
                  u"Create account"_s);
        if (closeIt)
            dialog->close();
        else
            useExisting->click();
        // The old dialog must be gone before the next press. createAccountDialog() searches by
        // name and could otherwise return the dialog already answered.
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && dialog.isNull(); }));
    }
    EXPECT_EQ(auth.calls(Call::createUser), 0);
    EXPECT_FALSE(auth.currentUser());

    button(u"createAccountButton"_s)->click();
    createAccountDialog()->findChild<QPushButton *>(u"confirmCreateAccountButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !restartedFrom.isEmpty() && !screen->isBusy(); }));
    ASSERT_TRUE(auth.currentUser());
    EXPECT_EQ(auth.currentUser()->email, u"new@example.com"_s);
    // One mail, sent to the account just created. The fake records it by uid and not by address.
    EXPECT_EQ(auth.verificationMails(), QStringList({auth.currentUser()->uid}));
    EXPECT_EQ(preparation.state->sides, QList<bool>({true}));
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LoginScreenTest, ALostVerificationMailIsToldAndTheSignUpGoesOn)
{
    open();
    // Fails the step after the account exists. The flow must still prepare the profile and route,
    // and the message must still be up once that is done.
    auth.failNext(Call::sendEmailVerification, u"network-request-failed"_s, u"Offline."_s);
    fillEmail(u"new@example.com"_s, u"secret9"_s);
    button(u"createAccountButton"_s)->click();
    createAccountDialog()->findChild<QPushButton *>(u"confirmCreateAccountButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !restartedFrom.isEmpty() && !screen->isBusy(); }));
    EXPECT_EQ(snackBarText(), u"Signed up, but the verification email could not be sent."_s);
    EXPECT_EQ(preparation.state->sides, QList<bool>({false}));
}

// No failure is scripted: the five characters of 12345 are enough for the client to refuse a
// sign-up. The dialog is confirmed first, so the length is not checked before the question.
TEST_F(LoginScreenTest, SignUpWithAWeakPasswordIsRefused)
{
    open();
    fillEmail(u"new@example.com"_s, u"12345"_s);
    button(u"createAccountButton"_s)->click();
    createAccountDialog()->findChild<QPushButton *>(u"confirmCreateAccountButton"_s)->click();
    expectMessage(u"Account creation failed: The password must be at least 6 characters long."_s);
    EXPECT_FALSE(auth.currentUser());
    EXPECT_TRUE(auth.verificationMails().isEmpty());
    EXPECT_TRUE(preparation.state->sides.isEmpty());
}

// The sign-in succeeds in each case and the step after it fails. The user must not stay signed in
// with a profile that was not prepared, so one sign-out per case is expected.
TEST_F(LoginScreenTest, AFailedPreparationSignsTheUserOutAndTellsWhy)
{
    struct Case
    {
        const char *name;
        std::exception_ptr failure;
        ValueMap reply;
        QString expected;
    };
    // The first case fails by its reply alone: "owner" passes in the default reply with the same
    // status, "admin" does not. In the others the exception is thrown before the reply is looked
    // at.
    const std::vector<Case> cases {
        {"invalid profile", nullptr, ValueMap {{u"role"_s, u"admin"_s}, {u"status"_s, u"active"_s}},
         u"Could not finish login: The server returned an invalid profile. Please contact "
         u"support."_s},
        {"secure action refused",
         std::make_exception_ptr(SecureApiException(u"सर्वर उपलब्ध नहीं है।"_s)),
         {},
         u"Could not finish login: सर्वर उपलब्ध नहीं है।"_s},
        {"anything else",
         std::make_exception_ptr(std::runtime_error("boom")),
         {},
         u"Could not finish login: boom"_s},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both are set in each round, so nothing is carried over from the case before; a null
        // failure clears an earlier exception.
        preparation.state->failure = c.failure;
        preparation.state->reply = c.reply;
        fillEmail(u"owner@example.com"_s, u"secret1"_s);
        // The counter runs on through the table, so each case is measured against its own start.
        const int signOutsBefore = signOuts;
        button(u"loginButton"_s)->click();
        expectMessage(c.expected);
        EXPECT_EQ(signOuts, signOutsBefore + 1);
        EXPECT_FALSE(auth.currentUser());
        EXPECT_FALSE(screen->isRouting());
    }
    EXPECT_TRUE(restartedFrom.isEmpty());
}

// The user changes between the sign-in and the end of the preparation. Whether the preparation
// then succeeds or fails, the flow must neither route nor sign out, as both would now hit an
// account it did not sign in.
TEST_F(LoginScreenTest, AnotherUserSignedInDuringThePreparationIsLeftAlone)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "back end fails" : "back end succeeds");
        open();
        preparation.state->hold = true;
        preparation.state->failure
            = fails ? std::make_exception_ptr(SecureApiException(u"सर्वर उपलब्ध नहीं है।"_s)) : nullptr;
        fillEmail(u"owner@example.com"_s, u"secret1"_s);
        button(u"loginButton"_s)->click();
        // A waiting preparation means that owner-1 is signed in already. Changing the user earlier
        // would test the sign-in and not this step.
        ASSERT_TRUE(waitUntil([&] { return !preparation.state->waiting.empty(); }));
        // Goes round the sign-out hook, so the count of zero below speaks for the screen alone.
        auth.setCurrentUser(u"other-2"_s);
        preparation.release();
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
        EXPECT_TRUE(restartedFrom.isEmpty());
        EXPECT_EQ(signOuts, 0);
        EXPECT_EQ(auth.currentUid(), u"other-2"_s);
        // A profile prepared for the first account is never routed for the second.
        EXPECT_EQ(snackBarText(),
                  fails ? u"Could not finish login: सर्वर उपलब्ध नहीं है।"_s
                        : u"Could not finish login: Your session changed. Please sign in again."_s);
        delete screen;
        auth.setCurrentUser(std::nullopt);
    }
}

// A sign-in already under way must finish without its page: the profile is prepared and the user
// stays signed in, but routing is not restarted, as there is no page to start from.
TEST_F(LoginScreenTest, ASignInThatClosesTheScreenStillPreparesTheProfile)
{
    // The auth gate follows the signed-in user, so the sign-in itself may close this page.
    open();
    button(u"customerSideButton"_s)->click();
    fillEmail(u"owner@example.com"_s, u"secret1"_s);
    auth.hold(Call::signIn);
    button(u"loginButton"_s)->click();
    // The flow is suspended inside the held sign-in here, so what it needs afterwards cannot come
    // from the screen.
    delete screen;
    auth.release(Call::signIn);
    ASSERT_TRUE(waitUntil([&] { return !preparation.state->sides.isEmpty(); }));
    // The customer side, chosen on a screen that no longer exists, so the flow must have kept it
    // from before the wait.
    EXPECT_EQ(preparation.state->sides, QList<bool>({true}));
    settle();
    EXPECT_TRUE(restartedFrom.isEmpty());
    EXPECT_EQ(auth.currentUid(), u"owner-1"_s);
}

// The counterpart of the case above, with a failing preparation. The sign-out must happen without
// the screen, and the message must land on the window that held it.
TEST_F(LoginScreenTest, AFailureAfterTheScreenClosedSignsOutAndShowsOnTheWindow)
{
    open();
    preparation.state->hold = true;
    preparation.state->failure = std::make_exception_ptr(StateError(u"Please sign in again."_s));
    fillEmail(u"owner@example.com"_s, u"secret1"_s);
    button(u"loginButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !preparation.state->waiting.empty(); }));
    delete screen;
    preparation.release();
    // Waited for before the message, so a missing sign-out shows as its own failure.
    ASSERT_TRUE(waitUntil([&] { return !auth.currentUser(); }));
    EXPECT_TRUE(waitUntil(
        [&] { return snackBarText() == u"Could not finish login: Please sign in again."_s; }));
    EXPECT_EQ(signOuts, 1);
}

TEST_F(LoginScreenTest, AClosedScreenIsNotTouchedAfterItsWaits)
{
    struct Case
    {
        const char *name;
        // `start` brings the screen to a wait and `finish` ends that wait once the screen is
        // deleted. Neither captures anything; the fixture is passed in.
        std::function<void(LoginScreenTest &)> start;
        std::function<void(LoginScreenTest &)> finish;
        // The window that held the screen still tells the user about a failed sign-in.
        QString messageAfterwards;
    };
    const std::vector<Case> cases {
        {"reset mail",
         [](LoginScreenTest &t) {
             t.auth.hold(Call::sendPasswordReset);
             t.field(u"emailField"_s)->setText(u"owner@example.com"_s);
             t.button(u"forgotPasswordButton"_s)->click();
         },
         [](LoginScreenTest &t) { t.auth.release(Call::sendPasswordReset); }, QString()},
        {"account dialog",
         [](LoginScreenTest &t) {
             t.fillEmail(u"new@example.com"_s, u"secret9"_s);
             t.button(u"createAccountButton"_s)->click();
         },
         [](LoginScreenTest &) {}, QString()},
        {"failed sign-in",
         [](LoginScreenTest &t) {
             t.auth.hold(Call::signIn);
             // Not the password of owner-1, so the client refuses the sign-in by itself when it is
             // released, without a scripted failure.
             t.fillEmail(u"owner@example.com"_s, u"wrong"_s);
             t.button(u"loginButton"_s)->click();
         },
         [](LoginScreenTest &t) { t.auth.release(Call::signIn); }, unableToSignIn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        c.start(*this);
        delete screen;
        c.finish(*this);
        // Needed for the cases that expect no message: waiting for an empty text succeeds at once,
        // so a late message must get its chance to appear first.
        settle();
        EXPECT_TRUE(waitUntil([&] { return snackBarText() == c.messageAfterwards; }));
        EXPECT_EQ(auth.calls(Call::createUser), 0);
        EXPECT_FALSE(auth.currentUser());
    }
}

TEST_F(LoginScreenTest, PasswordResetMail)
{
    open();
    // Blanks count as no address, so the request must stop before the auth client is asked.
    field(u"emailField"_s)->setText(u"   "_s);
    button(u"forgotPasswordButton"_s)->click();
    EXPECT_EQ(snackBarText(), u"Please enter your email first."_s);
    EXPECT_EQ(auth.calls(Call::sendPasswordReset), 0);

    // No busy state: the other controls stay usable while the mail is asked for.
    auth.hold(Call::sendPasswordReset);
    field(u"emailField"_s)->setText(u" owner@example.com "_s);
    button(u"forgotPasswordButton"_s)->click();
    EXPECT_FALSE(screen->isBusy());
    EXPECT_TRUE(button(u"loginButton"_s)->isEnabled());
    auth.release(Call::sendPasswordReset);
    EXPECT_TRUE(waitUntil([&] {
        return snackBarText()
            == u"If this email has a password account, a reset link has been sent."_s;
    }));
    // One mail to the trimmed address. The request stopped above left no trace.
    EXPECT_EQ(auth.passwordResetMails(), QStringList({u"owner@example.com"_s}));

    // The field still holds the address from before, so the press gets past the check for an empty
    // one and meets the scripted failure.
    auth.failNext(Call::sendPasswordReset, u"invalid-email"_s,
                  u"The email address is badly formatted."_s);
    button(u"forgotPasswordButton"_s)->click();
    EXPECT_TRUE(waitUntil([&] {
        return snackBarText()
            == u"Could not send reset email: The email address is badly formatted."_s;
    }));
}

TEST_F(LoginScreenTest, MobileNumberMustBeTenDigits)
{
    open();
    button(u"mobileMethodChip"_s)->click();
    // Nothing, nine digits, letters among ten characters, a blank among ten characters, and ten
    // Devanagari digits. The last shows that 0 to 9 are meant: a check by Unicode digit class such
    // as QChar::isDigit() would let them through.
    for (const QString &number :
         {u""_s, u"981234567"_s, u"98123abcde"_s, u"98123 4567"_s, u"९८१२३४५६७८"_s}) {
        SCOPED_TRACE(number.toStdString());
        field(u"mobileField"_s)->setText(number);
        button(u"phoneButton"_s)->click();
        EXPECT_EQ(snackBarText(), u"Please enter a valid 10-digit mobile number."_s);
        EXPECT_FALSE(screen->isBusy());
    }
    // Gives a request started by mistake time to reach the browser before the list is found empty.
    settle();
    EXPECT_TRUE(browser.requests().isEmpty()) << "no browser opens";
}

TEST_F(LoginScreenTest, ThePhoneSignInShowsItsProgressThenRoutesTheSideChosen)
{
    open();
    button(u"customerSideButton"_s)->click();
    button(u"mobileMethodChip"_s)->click();
    // Typed as keys and not set as text, so the number goes through the field's own input
    // handling.
    typeText(field(u"mobileField"_s), u"9812345678"_s);
    button(u"phoneButton"_s)->click();

    // One waiting request means the screen has asked for a credential and is suspended until
    // answer() or fail().
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    EXPECT_EQ(browser.requests().last().kind, u"phone"_s);
    EXPECT_EQ(browser.requests().last().phone, u"+919812345678"_s);
    EXPECT_TRUE(screen->isBusy());
    // The progress replaces the text of the button that was pressed, here the phone button and not
    // the login button.
    EXPECT_EQ(button(u"phoneButton"_s)->text(), QString());
    EXPECT_TRUE(find<QProgressBar>(u"phoneButtonProgress"_s)->isVisible());
    for (const char *name : {"businessSideButton", "customerSideButton", "mobileMethodChip",
                             "emailMethodChip", "phoneButton", "googleButton"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(button(QString::fromLatin1(name))->isEnabled());
    }

    // This credential belongs to phone-3, so the uid checks below prove that it was really used
    // for the sign-in.
    browser.answer(phoneCredential);
    ASSERT_TRUE(waitUntil([&] { return !restartedFrom.isEmpty() && !screen->isBusy(); }));
    EXPECT_EQ(auth.currentUid(), u"phone-3"_s);
    EXPECT_EQ(preparation.state->sides, QList<bool>({true}));
    EXPECT_EQ(preparation.state->uids.value(0), u"phone-3"_s);
    EXPECT_EQ(restartedFrom, QList<QWidget *>({screen.data()}));
    EXPECT_EQ(button(u"phoneButton"_s)->text(), u"Continue with phone"_s);
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LoginScreenTest, GoogleSignsInWithAnyAccountUnderOurOwnSignInSign)
{
    open();
    QPushButton *google = button(u"googleButton"_s);
    EXPECT_EQ(google->text(), u"Login with Google"_s);
    EXPECT_FALSE(google->icon().isNull());
    google->click();
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    EXPECT_EQ(browser.requests().last().kind, u"google"_s);
    // No address is expected from the browser, so any Google account will do. The credential
    // answered below belongs to other-2, which the screen was not told beforehand.
    EXPECT_EQ(browser.requests().last().expectedEmail, std::nullopt);
    EXPECT_FALSE(button(u"loginButton"_s)->isEnabled());

    browser.answer(googleCredential);
    ASSERT_TRUE(waitUntil([&] { return !restartedFrom.isEmpty() && !screen->isBusy(); }));
    EXPECT_EQ(auth.currentUid(), u"other-2"_s);
    EXPECT_EQ(preparation.state->sides, QList<bool>({false}));
}

// One screen goes through all cases, so each also shows that the failure before it left the screen
// usable. Failures in the browser must not sign out; those after an accepted credential must.
TEST_F(LoginScreenTest, ABrowserFailureIsToldAndLeavesTheFieldsAsTheyWere)
{
    struct Case
    {
        const char *name;
        const char *pressed;
        std::function<void(LoginScreenTest &)> answer;
        QString expected;
        // How much the sign-out count grows in this case: 0 when nobody was signed in, 1 when the
        // credential was accepted and the profile then failed.
        int signOutsAfter;
    };
    const std::vector<Case> cases {
        // First: the cases after it show the screen usable again at once.
        {"phone code wrong", "phoneButton",
         [](LoginScreenTest &t) {
             // The right session with a code that no account is registered for, so the refusal
             // comes from the auth client and not from the browser.
             t.browser.answer(AuthCredential::phone(u"session-7"_s, u"999999"_s));
         },
         u"The SMS code was not correct. Verify your mobile number again to get a new code."_s, 0},
        {"phone cancelled", "phoneButton",
         [](LoginScreenTest &t) { t.browser.fail(u"desktop-auth-cancelled"_s); }, phoneFailed, 0},
        {"phone expired", "phoneButton",
         [](LoginScreenTest &t) { t.browser.fail(u"desktop-auth-timeout"_s, expired); }, expired,
         0},
        {"phone profile refused", "phoneButton",
         [](LoginScreenTest &t) {
             // The failure has a text of its own, but the phone flow shows its general one. The
             // email login would show "Could not finish login: " with that text.
             t.preparation.state->failure
                 = std::make_exception_ptr(SecureApiException(u"Offline."_s));
             t.browser.answer(phoneCredential);
         },
         phoneFailed, 1},
        {"no browser for Google", "googleButton",
         [](LoginScreenTest &t) { t.browser.fail(u"desktop-browser-unavailable"_s); },
         u"Could not open your browser. Set a default browser and retry."_s, 0},
        // An invalid reply of the back end, not a refusal: the user is signed out all the same.
        {"Google profile invalid", "googleButton",
         [](LoginScreenTest &t) {
             // The exception of the phone case is still in the script and would be thrown before
             // the reply is looked at. The case in between gets no credential and so does not
             // reach it.
             t.preparation.state->failure = nullptr;
             t.preparation.state->reply = {{u"role"_s, u"admin"_s}, {u"status"_s, u"active"_s}};
             t.browser.answer(googleCredential);
         },
         googleFailed, 1},
    };
    open();
    button(u"mobileMethodChip"_s)->click();
    // The email form is hidden while the mobile method is shown. Filling it lets the loop check
    // that a browser failure leaves both forms alone.
    fillEmail(u"owner@example.com"_s, u"secret1"_s);
    field(u"mobileField"_s)->setText(u"9812345678"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int signOutsBefore = signOuts;
        // Two cases expect the same phone text, so the earlier message is replaced first and
        // cannot pass for the new one.
        showSnackBar(host.get(), u"before"_s);
        button(QString::fromLatin1(c.pressed))->click();
        ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
        c.answer(*this);
        expectMessage(c.expected);
        EXPECT_EQ(signOuts, signOutsBefore + c.signOutsAfter);
        EXPECT_FALSE(auth.currentUser());
        EXPECT_EQ(field(u"mobileField"_s)->text(), u"9812345678"_s);
        EXPECT_EQ(field(u"emailField"_s)->text(), u"owner@example.com"_s);
        EXPECT_EQ(field(u"passwordField"_s)->text(), u"secret1"_s);
        EXPECT_TRUE(button(u"phoneButton"_s)->isEnabled());
    }
    EXPECT_TRUE(restartedFrom.isEmpty());
}

// Unlike a sign-in already sent to the client, a credential that arrives after the screen closed
// is dropped: it is not even tried, so no user is signed in and no profile prepared.
TEST_F(LoginScreenTest, APhoneCredentialThatComesBackToAClosedScreenSignsNobodyIn)
{
    open();
    button(u"mobileMethodChip"_s)->click();
    field(u"mobileField"_s)->setText(u"9812345678"_s);
    button(u"phoneButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    delete screen;
    browser.answer(phoneCredential);
    settle();
    EXPECT_TRUE(auth.browserCredentials(Call::signIn).isEmpty());
    EXPECT_FALSE(auth.currentUser());
    EXPECT_TRUE(preparation.state->sides.isEmpty());
}

TEST_F(LoginScreenTest, TheFirstFieldOfTheMethodShownHasTheFocus)
{
    open();
    // host->focusWidget() names the child that has or would get the focus, even when the window is
    // not active. hasFocus() would need an active window.
    EXPECT_EQ(host->focusWidget(), field(u"emailField"_s));

    // Each change starts from the focus somewhere else, so a field left focused by the step
    // before does not pass for one focused by this step.
    const std::vector<std::pair<const char *, const char *>> steps {
        {"mobileMethodChip", "mobileField"}, {"customerSideButton", "mobileField"},
        {"emailMethodChip", "emailField"},   {"businessSideButton", "emailField"},
        {"emailMethodChip", "emailField"},
    };
    // A change of side keeps the method and its field, and pressing the chip already chosen moves
    // the focus as well. The Google button is a neutral start, since it is there in both methods.
    for (const auto &[pressed, focused] : steps) {
        SCOPED_TRACE(pressed);
        button(u"googleButton"_s)->setFocus();
        button(QString::fromLatin1(pressed))->click();
        EXPECT_EQ(host->focusWidget(), field(QString::fromLatin1(focused)));
    }

    // Shown again, as when a page pushed over it is closed.
    button(u"mobileMethodChip"_s)->click();
    button(u"googleButton"_s)->setFocus();
    // Hiding takes the focus away from the Google button, and showing must put it in the field of
    // the current method, here the mobile one.
    screen->hide();
    screen->show();
    EXPECT_EQ(host->focusWidget(), field(u"mobileField"_s));
}

// One key press on one control. `target` names the widget that gets the key and also picks the
// check that follows.
struct EnterCase
{
    const char *name;
    bool mobileMethod;
    const char *target;
    // Qt tells the main Return key from the keypad's Enter, so the table contains both.
    Qt::Key key;
};

// Plain Qt buttons answer the space key, while Enter on a focused one is not a matter of course
// outside a dialog. Each case uses a fresh screen and undoes what the key set off.
TEST_F(LoginScreenTest, EnterMovesOnOrPressesWhatIsFocused)
{
    const std::vector<EnterCase> cases {
        {"email field moves to the password", false, "emailField", Qt::Key_Return},
        {"password field signs in", false, "passwordField", Qt::Key_Return},
        {"keypad Enter in the password field", false, "passwordField", Qt::Key_Enter},
        {"login button", false, "loginButton", Qt::Key_Return},
        {"create account button", false, "createAccountButton", Qt::Key_Enter},
        {"forgot password button", false, "forgotPasswordButton", Qt::Key_Return},
        {"mobile field", true, "mobileField", Qt::Key_Return},
        {"phone button", true, "phoneButton", Qt::Key_Enter},
        {"email chip", true, "emailMethodChip", Qt::Key_Return},
        {"customer side", false, "customerSideButton", Qt::Key_Return},
    };
    for (const EnterCase &item : cases) {
        SCOPED_TRACE(item.name);
        open();
        if (item.mobileMethod)
            button(u"mobileMethodChip"_s)->click();
        // Both forms are filled, so whatever the key presses has valid input and a missing
        // reaction is not just a refused field.
        fillEmail(u"owner@example.com"_s, u"secret1"_s);
        field(u"mobileField"_s)->setText(u"9812345678"_s);
        const QString target = QString::fromLatin1(item.target);
        QWidget *widget = find(target);
        widget->setFocus();
        // The client counts over the whole table, so each case compares with the numbers just
        // before its key.
        const int signIns = auth.calls(Call::signIn);
        const int resets = auth.calls(Call::sendPasswordReset);
        // The message of the case before must not pass for this one's.
        showSnackBar(host.get(), u"before Enter"_s);
        // Sent to the widget itself, so the case does not depend on the window being active.
        QTest::keyClick(widget, item.key);

        if (target == u"emailField") {
            settle();
            EXPECT_EQ(host->focusWidget(), field(u"passwordField"_s));
            EXPECT_EQ(auth.calls(Call::signIn), signIns);
        } else if (target == u"passwordField" || target == u"loginButton") {
            EXPECT_EQ(auth.calls(Call::signIn), signIns + 1);
            // Waits for the login to end, so that it does not run on into the next case.
            EXPECT_TRUE(waitUntil([&] { return !restartedFrom.isEmpty(); }));
        } else if (target == u"createAccountButton") {
            EXPECT_TRUE(waitUntil([&] { return createAccountDialog() != nullptr; }));
            EXPECT_EQ(auth.calls(Call::signIn), signIns);
        } else if (target == u"forgotPasswordButton") {
            EXPECT_TRUE(
                waitUntil([&] { return auth.calls(Call::sendPasswordReset) == resets + 1; }));
        } else if (target == u"mobileField" || target == u"phoneButton") {
            ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
            EXPECT_EQ(browser.requests().last().phone, u"+919812345678"_s);
            // Ends the request opened by the key. The screen stays busy while it waits, and the
            // cleanup below expects it idle.
            browser.fail(u"desktop-auth-cancelled"_s);
            expectMessage(phoneFailed);
        } else if (target == u"emailMethodChip") {
            EXPECT_TRUE(screen->isEmailLogin());
        } else if (target == u"customerSideButton") {
            EXPECT_TRUE(screen->isCustomerLogin());
        }

        // An open dialog keeps the screen busy too, so it is turned down before the wait for the
        // idle state.
        if (QDialog *dialog = createAccountDialog())
            dialog->reject();
        EXPECT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
        delete screen;
        // Gets rid of widgets queued for deletion, such as a closed dialog, before the next screen
        // is opened.
        flushDeferredDeletes();
        restartedFrom.clear();
        auth.setCurrentUser(std::nullopt);
    }
}

// Compares pictures of each button with and without the focus, so a style that draws no mark, or
// one that moves the layout, fails.
TEST_F(LoginScreenTest, EveryButtonShowsAFocusMark)
{
    open();
    // hasFocus() and the focus drawing need an active window, unlike the focusWidget() checks in
    // the other tests.
    host->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return host->isActiveWindow(); }));
    for (const bool mobile : {false, true}) {
        button(mobile ? u"mobileMethodChip"_s : u"emailMethodChip"_s)->click();
        // The mobile round checks just the phone button; the others are covered in the email
        // round.
        const auto names = mobile ? QStringList {u"phoneButton"_s}
                                  : QStringList {u"businessSideButton"_s,   u"customerSideButton"_s,
                                                 u"mobileMethodChip"_s,     u"emailMethodChip"_s,
                                                 u"forgotPasswordButton"_s, u"loginButton"_s,
                                                 u"createAccountButton"_s,  u"googleButton"_s};
        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            QPushButton *control = button(name);
            field(mobile ? u"mobileField"_s : u"emailField"_s)->setFocus();
            // Taken while a field has the focus, so this is the same button without its mark.
            const QImage plain = control->grab().toImage();
            // Given as a Tab move, since a style may draw the mark just for focus that comes from
            // the keyboard.
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            const QImage focused = control->grab().toImage();
            EXPECT_EQ(focused.size(), plain.size()) << "the mark must not resize the button";
            EXPECT_NE(focused, plain);
            // The mark is the focus ring drawn in the frame's place, on the top edge too.
            const QPoint edge(focused.width() / 2, 0);
            // The pixel in the middle of the top row: for a button 200 wide, the one at (100, 0).
            // It must have the ring's colour with the focus and another one without, so a frame
            // that is ring-coloured all the time does not pass.
            EXPECT_EQ(focused.pixelColor(edge).rgb(), paletteColour(ColourRole::FocusRing).rgb());
            EXPECT_NE(plain.pixelColor(edge).rgb(), paletteColour(ColourRole::FocusRing).rgb());
        }
    }
}

// Uses a hook that really removes the page, where the fixture's hook only records it. The screen
// is deleted in the middle of its own flow, which must then end without a message.
TEST_F(LoginScreenTest, RestartingRoutingInANavigatorReplacesTheScreen)
{
    auto *navigator = new Navigator(host.get());
    host->layout()->addWidget(navigator);
    LoginScreen::AfterSignIn hooks = afterSignIn();
    // Finds the navigator from the page it is given, so it relies on the screen still being in one
    // when it is called.
    hooks.restartRouting = [](QWidget *page) {
        auto *gate = new QWidget;
        gate->setObjectName(u"authGate"_s);
        Navigator::of(page)->replaceAll(gate);
    };
    // Built without a parent and then pushed; the navigator is what holds it from there on.
    screen = new LoginScreen(auth, hooks);
    navigator->push(screen);
    host->show();

    fillEmail(u"owner@example.com"_s, u"secret1"_s);
    button(u"loginButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    ASSERT_TRUE(navigator->currentPage());
    EXPECT_EQ(navigator->currentPage()->objectName(), u"authGate"_s);
    // One page left: a gate pushed on top of the login screen would make it two.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(preparation.state->sides, QList<bool>({false}));
    EXPECT_EQ(snackBarText(), QString());
}

} // namespace
} // namespace parvelo::login_screen_test
