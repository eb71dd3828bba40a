/*
 * Drives a LoginFlow through e-mail, mobile and Google sign-in, with scripts standing in for the
 * auth client, the browser hand-off and the back end. open() builds a fresh flow whose hooks lead
 * to those scripts; a test then arranges an answer or a failure, starts a run and reads what was
 * recorded: notices, busy states, prepared sides, sign-outs and routings. A successful browser run
 * goes from credential to auth sign-in to profile preparation to the profilePrepared signal. Tests
 * that act in mid-run start the task, wait until it is parked, and then destroy the flow or let
 * the call go on.
 */
#include "services/accounts/login_flow.h"

#include "platform/auth/auth_exception.h"
#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fixtures/accounts/scripted_browser_credentials.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::test::login_flow_test {
namespace {

using Call = FakeAuthClient::Call;
using Kind = LoginFlow::NoticeKind;

const QString kUnableToSignIn
    = u"Unable to sign in with this email and password. Use your original login method or reset "
      u"your password. Add another login method from Profile → Login & security in your "
      u"existing account."_s;
const QString kSessionChanged
    = u"Could not finish login: Your session changed. Please sign in again."_s;
const QString kPhoneFailed = u"Phone verification could not finish. Please try again."_s;
const QString kGoogleFailed = u"Google sign-in failed. Check your connection and try again."_s;
const QString kExpired = u"Browser verification expired. Return to the app and try again."_s;

// The fixture registers this credential for phone-3 and the Google one for other-2, so the uid
// signed in afterwards shows which credential was used. A phone credential with another code, such
// as 000000, has no account behind it.
const AuthCredential kPhoneCredential = AuthCredential::phone(u"session-7"_s, u"123456"_s);
const AuthCredential kGoogleCredential = AuthCredential::google(u"google-id-token"_s);

// One message as the flow handed it to the messenger. Equality covers text and kind, so a right
// text shown with the wrong kind fails a comparison too.
struct Notice
{
    QString text;
    Kind kind;
    bool operator==(const Notice &) const = default;
};

void PrintTo(const Notice &notice, std::ostream *os)
{
    *os << '"' << notice.text.toStdString() << "\" kind " << static_cast<int>(notice.kind);
}

/// The back end behind "bootstrapProfile": records the side asked for, runs `during` while the
/// call is on its way (as the rest of the program could act meanwhile), then answers.
struct BackEnd
{
    QList<bool> sides;
    std::function<void()> during;
    std::exception_ptr failure;
};

// The side is recorded before anything can fail, so a refused call still counts as one
// preparation. During runs next, which lets a test change the session after the sign-in but before
// the flow sees the reply. The shared pointer is taken by value so that the coroutine keeps the
// script alive while it runs.
QCoro::Task<ValueMap> answer(std::shared_ptr<BackEnd> backEnd, QString, ValueMap payload)
{
    backEnd->sides.append(payload[u"customerLogin"_s].isTrue());
    if (backEnd->during)
        backEnd->during();
    if (backEnd->failure)
        std::rethrow_exception(backEnd->failure);
    co_return ValueMap {{u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}};
}

// Holds the scripted surroundings of a flow and the counters the tests read. The constructor
// registers an owner and another user with passwords, plus an account that has only a phone
// number; each test calls open() itself, because several need more than one flow.
class LoginFlowTest : public ::testing::Test
{
public:
    LoginFlowTest()
    {
        auth.addAccount(u"owner-1"_s, u"owner@example.com"_s, u"secret1"_s);
        auth.addAccount(u"other-2"_s, u"other@example.com"_s, u"secret2"_s);
        FakeAuthClient::Account phoneOnly;
        phoneOnly.uid = u"phone-3"_s;
        phoneOnly.phoneNumber = u"+919812345678"_s;
        auth.addAccount(phoneOnly);
        auth.addCredential(kPhoneCredential, u"phone-3"_s);
        auth.addCredential(kGoogleCredential, u"other-2"_s);
    }

    // This body runs before the members are destroyed, so the browser script is still whole when
    // it is told to let go.
    ~LoginFlowTest() override { browser.abandon(); }

    // Replaces any earlier flow and wires the new one to the fixture. The counters and recorded
    // lists are left alone, so a test that loops over cases resets those it compares.
    void open()
    {
        LoginFlow::Hooks hooks;
        // Captures the script's pointer rather than the fixture, so a preparation that outlives
        // its flow still has a back end to reach.
        hooks.secureAction = [backEnd = backEnd](QString action, ValueMap payload) {
            return answer(backEnd, std::move(action), std::move(payload));
        };
        // The attempt is counted before it can fail, so signOuts tells how often the flow asked,
        // not how often it succeeded. This lambda is not a coroutine: the throw leaves the hook
        // call itself, whereas a failure of auth.signOut() arrives through the returned task.
        hooks.signOut = [this] {
            ++signOuts;
            if (signOutRefusesAtOnce)
                throw AuthException(u"internal-error"_s, u"Sign-out refused."_s);
            return auth.signOut();
        };
        hooks.phoneCredential = browser.phoneCredential();
        hooks.googleCredential = browser.googleCredential();
        // Outlives the flow, as the screen's messenger does.
        hooks.messenger = [notices = notices] {
            // The returned function holds its own pointer to the list, so a run can still report
            // after the flow is gone.
            return [notices](const QString &text, Kind kind) { notices->push_back({text, kind}); };
        };
        flow = std::make_unique<LoginFlow>(auth, std::move(hooks));
        // The flow is also the context object, so both connections end with it and cannot call
        // back for a flow already destroyed.
        QObject::connect(flow.get(), &LoginFlow::profilePrepared, flow.get(), [this] { ++routed; });
        // Each changed signal adds the busy state at that moment. A full run therefore leaves
        // true, false; a further signal in between would show up as an extra entry.
        QObject::connect(flow.get(), &LoginFlow::changed, flow.get(),
                         [this] { busyStates.push_back(flow->isBusy()); });
    }

    void signIn(const QString &password = u"secret1"_s)
    {
        runTask(flow->signInWithEmail(u" owner@example.com "_s, password));
    }

    FakeAuthClient auth;
    ScriptedBrowserCredentials browser;
    // The hooks copy this pointer in open(), so tests overwrite the object it points to and leave
    // the pointer itself alone. A new pointer would not reach a flow that is already open.
    std::shared_ptr<BackEnd> backEnd = std::make_shared<BackEnd>();
    std::shared_ptr<std::vector<Notice>> notices = std::make_shared<std::vector<Notice>>();
    // Declared after auth, browser and the scripts, so it is destroyed before the things its hooks
    // use.
    std::unique_ptr<LoginFlow> flow;
    std::vector<bool> busyStates;
    int signOuts = 0;
    /// The sign-out hook throws before it returns a task.
    bool signOutRefusesAtOnce = false;
    int routed = 0;
};

TEST_F(LoginFlowTest, AFailedSignInIsToldOnceAndLeavesNobodySignedIn)
{
    struct Case
    {
        const char *name;
        std::function<void(LoginFlowTest &)> arrange;
        QString expected;
        // Number of back-end calls expected. A refused password gives 0, because the run stops
        // before the profile is prepared; a refused profile gives 1.
        int preparations;
        int signOutsAfter;
    };
    const std::vector<Case> cases {
        {"password refused",
         [](LoginFlowTest &t) { t.auth.failNext(Call::signIn, u"wrong-password"_s); },
         kUnableToSignIn, 0, 0},
        // The account was signed in for the preparation, so it is signed out again.
        {"profile refused",
         [](LoginFlowTest &t) {
             t.backEnd->failure = std::make_exception_ptr(SecureApiException(u"Offline."_s));
         },
         u"Could not finish login: Offline."_s, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *this->backEnd = BackEnd();
        notices->clear();
        busyStates.clear();
        signOuts = 0;
        open();
        c.arrange(*this);
        signIn();
        EXPECT_EQ(*notices, std::vector<Notice>({{c.expected, Kind::Error}}));
        // Busy goes on once and off once, on the failing paths too; otherwise the form would stay
        // locked after an error.
        EXPECT_EQ(busyStates, std::vector<bool>({true, false}));
        EXPECT_EQ(backEnd->sides.size(), c.preparations);
        EXPECT_EQ(signOuts, c.signOutsAfter);
        EXPECT_FALSE(auth.currentUser());
        EXPECT_FALSE(flow->isRouting());
        EXPECT_EQ(routed, 0);
    }
}

// When the preparation fails, the flow signs the account out again, and that second step may fail
// as well. Both ways of failing are tried, through the returned task and by a throw from the hook
// itself, and neither may replace the first error or leave the flow busy.
TEST_F(LoginFlowTest, AFailedSignOutAfterAFailedPreparationStillTellsThePreparationsFailure)
{
    struct Case
    {
        const char *name;
        std::function<void(LoginFlowTest &)> arrange;
    };
    const std::vector<Case> cases {
        {"the sign-out fails",
         [](LoginFlowTest &t) { t.auth.failNext(Call::signOut, u"network-request-failed"_s); }},
        {"the sign-out refuses before it starts",
         [](LoginFlowTest &t) { t.signOutRefusesAtOnce = true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *this->backEnd = BackEnd();
        backEnd->failure = std::make_exception_ptr(SecureApiException(u"Offline."_s));
        notices->clear();
        busyStates.clear();
        signOuts = 0;
        signOutRefusesAtOnce = false;
        // A failed sign-out leaves the account signed in, so the next case has to start from
        // nobody.
        auth.setCurrentUser(std::nullopt);
        open();
        c.arrange(*this);
        signIn();
        // The user hears about the preparation, never about the sign-out behind it.
        EXPECT_EQ(*notices,
                  std::vector<Notice>({{u"Could not finish login: Offline."_s, Kind::Error}}));
        EXPECT_EQ(busyStates, std::vector<bool>({true, false}));
        // One attempt and no retry, whether it failed in the task or before it.
        EXPECT_EQ(signOuts, 1);
        EXPECT_FALSE(flow->isRouting());
        EXPECT_EQ(routed, 0);
    }
}

// Destroys the flow while an auth call is held, then lets the call finish. What follows depends on
// the outcome: a sent reset mail ends silently, a refused sign-in is still told, and an accepted
// one still has its profile prepared, since the account is already signed in.
TEST_F(LoginFlowTest, ARunWhoseFlowIsGoneIsDroppedUnlessItSignedSomebodyIn)
{
    struct Case
    {
        const char *name;
        // The auth call at which the run is parked while its flow is destroyed.
        Call held;
        std::function<QCoro::Task<>(LoginFlow &)> start;
        // Error code the held call ends with; without a value the call succeeds.
        std::optional<QString> refusal;
        std::vector<Notice> told;
        QList<bool> preparedSides;
        std::optional<QString> signedIn;
    };
    const std::vector<Case> cases {
        {"reset mail",
         Call::sendPasswordReset,
         [](LoginFlow &f) { return f.resetPassword(u"owner@example.com"_s); },
         std::nullopt,
         {},
         {},
         std::nullopt},
        {"refused sign-in",
         Call::signIn,
         [](LoginFlow &f) { return f.signInWithEmail(u"owner@example.com"_s, u"wrong"_s); },
         u"wrong-password"_s,
         {{kUnableToSignIn, Kind::Error}},
         {},
         std::nullopt},
        // The gate follows the signed-in user and may close the page at once: the profile is
        // prepared for the side chosen all the same, and nothing is routed from the dead flow.
        {"accepted sign-in",
         Call::signIn,
         [](LoginFlow &f) { return f.signInWithEmail(u"owner@example.com"_s, u"secret1"_s); },
         std::nullopt,
         {},
         {true},
         u"owner-1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *this->backEnd = BackEnd();
        notices->clear();
        auth.setCurrentUser(std::nullopt);
        open();
        // True differs from the side a new flow starts with, so the {true} expected below proves
        // that the choice outlived the flow.
        flow->chooseSide(true);
        // Hold and refusal must be in place before the start, or the call could finish while the
        // flow still exists.
        auth.hold(c.held);
        if (c.refusal)
            auth.failNext(c.held, *c.refusal);
        const auto run = startTask(c.start(*flow));
        // Only once the call is parked does the reset below hit a run that is truly in the middle.
        ASSERT_TRUE(waitUntil([&] { return auth.waiting(c.held) == 1; }));
        flow.reset();
        auth.release(c.held);
        ASSERT_TRUE(waitUntil([&] { return run->done(); }));
        // The run has to end normally: a lost flow is not an error for whoever awaits the task.
        EXPECT_EQ(run->error(), nullptr);
        EXPECT_EQ(*notices, c.told);
        EXPECT_EQ(backEnd->sides, c.preparedSides);
        EXPECT_EQ(auth.currentUid(), c.signedIn);
        EXPECT_EQ(routed, 0);
        EXPECT_EQ(signOuts, 0);
    }
}

TEST_F(LoginFlowTest, ASessionThatChangesDuringThePreparationIsNeitherRoutedNorSignedOut)
{
    for (const std::optional<QString> &next :
         {std::optional<QString>(u"other-2"_s), std::optional<QString>()}) {
        SCOPED_TRACE(next.value_or(u"signed out"_s).toStdString());
        notices->clear();
        auth.setCurrentUser(std::nullopt);
        open();
        // Runs inside the back-end call, after owner-1 was signed in and before the reply returns.
        // The flow then finds other-2, or nobody, in place of the account it prepared.
        backEnd->during = [this, next] { auth.setCurrentUser(next); };
        signIn();
        // Whoever is signed in now is not ours to sign out, nor to route.
        EXPECT_EQ(auth.currentUid(), next);
        EXPECT_EQ(signOuts, 0);
        EXPECT_EQ(routed, 0);
        EXPECT_EQ(*notices, std::vector<Notice>({{kSessionChanged, Kind::Error}}));
        EXPECT_FALSE(flow->isBusy());
        EXPECT_FALSE(flow->isRouting());
    }
}

TEST_F(LoginFlowTest, OnlyATenDigitNumberGoesToTheBrowser)
{
    open();
    // Each entry breaks the rule differently: empty, nine digits, letters, a blank that makes nine
    // digits ten characters long, eleven digits, ten digits that are not ASCII, and ten good
    // digits followed by a line break and more. The last one fails only if the whole input is
    // checked, not just its first line.
    for (const QString &number : {u""_s, u"981234567"_s, u"98123abcde"_s, u"98123 4567"_s,
                                  u"98123456789"_s, u"९८१२३४५६७८"_s, u"9812345678\n1"_s}) {
        SCOPED_TRACE(number.toStdString());
        notices->clear();
        runTask(flow->sendOTP(number));
        EXPECT_EQ(
            *notices,
            std::vector<Notice>({{u"Please enter a valid 10-digit mobile number."_s, Kind::Info}}));
    }
    // The check comes before any work: no browser request, no busy signal and no auth call, and
    // the notice is of kind Info rather than Error.
    EXPECT_TRUE(browser.requests().isEmpty());
    EXPECT_TRUE(busyStates.empty());
    EXPECT_EQ(auth.calls(Call::signIn), 0);
}

TEST_F(LoginFlowTest, BrowserSignInsSignInWithTheHandedBackCredentialForTheSideChosen)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>(LoginFlow &)> start;
        AuthCredential credential;
        ScriptedBrowserCredentials::Request asked;
        QString signedIn;
    };
    const std::vector<Case> cases {
        // Blanks around the digits are the field's, not the number's.
        {"mobile",
         [](LoginFlow &f) { return f.sendOTP(u" 9812345678 "_s); },
         kPhoneCredential,
         {u"phone"_s, u"+919812345678"_s, std::nullopt},
         u"phone-3"_s},
        // No expected address: whichever Google account the user picks signs in.
        {"Google",
         [](LoginFlow &f) { return f.signInWithGoogle(); },
         kGoogleCredential,
         {u"google"_s, QString(), std::nullopt},
         u"other-2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auth.setCurrentUser(std::nullopt);
        *backEnd = BackEnd();
        routed = 0;
        // The browser script keeps its requests across the cases, so the count is compared with
        // the one before this run.
        const int before = int(browser.requests().size());
        open();
        flow->chooseSide(true);
        // Cleared after the side is chosen, so that only signals from the run itself are compared.
        busyStates.clear();
        // The answer is scripted before the start, so runTask can go through to the end without a
        // pause at the browser.
        browser.answer(c.credential);
        runTask(c.start(*flow));
        ASSERT_EQ(browser.requests().size(), before + 1);
        const ScriptedBrowserCredentials::Request &asked = browser.requests().last();
        EXPECT_EQ(asked.kind, c.asked.kind);
        // The typed " 9812345678 " arrives as +919812345678: blanks trimmed, country prefix added.
        EXPECT_EQ(asked.phone, c.asked.phone);
        EXPECT_EQ(asked.expectedEmail, c.asked.expectedEmail);
        ASSERT_FALSE(auth.browserCredentials(Call::signIn).isEmpty());
        EXPECT_EQ(auth.browserCredentials(Call::signIn).last().providerId(),
                  c.credential.providerId());
        EXPECT_EQ(auth.currentUid(), c.signedIn);
        EXPECT_EQ(backEnd->sides, QList<bool>({true}));
        EXPECT_EQ(routed, 1);
        EXPECT_EQ(busyStates, std::vector<bool>({true, false}));
        EXPECT_TRUE(notices->empty());
    }
}

// E-mail sign-in shows the back end's own "Offline." after a prefix, but the browser methods
// replace it with their general text. A hand-off error with a message, such as the expiry, keeps
// that message; a mobile cancellation without one falls back to kPhoneFailed.
TEST_F(LoginFlowTest, AFailedBrowserSignInIsToldInTheTextsOfItsMethod)
{
    struct Case
    {
        const char *name;
        bool google;
        std::function<void(LoginFlowTest &)> arrange;
        QString expected;
        int signOutsAfter;
    };
    // Builds an arrange step for a failed hand-off. Code and message are captured by value because
    // the step is stored in the table and runs long after this call returned.
    const auto handOffFails = [](QString code, QString message = {}) {
        return [code, message](LoginFlowTest &t) { t.browser.fail(code, message); };
    };
    const std::vector<Case> cases {
        // A cancellation in the browser carries no text of its own.
        {"mobile cancelled", false, handOffFails(u"desktop-auth-cancelled"_s), kPhoneFailed, 0},
        {"mobile expired", false, handOffFails(u"desktop-auth-timeout"_s, kExpired), kExpired, 0},
        {"mobile hand-off broke", false,
         [](LoginFlowTest &t) {
             t.browser.fail(std::make_exception_ptr(std::runtime_error("listener gone")));
         },
         kPhoneFailed, 0},
        {"mobile code refused", false,
         [](LoginFlowTest &t) {
             // The hand-off succeeds here and the auth client refuses: the registered credential
             // has the code 123456.
             t.browser.answer(AuthCredential::phone(u"session-7"_s, u"000000"_s));
         },
         // The page that took the code has closed: the user needs a new one.
         u"The SMS code was not correct. Verify your mobile number again to get a new code."_s, 0},
        {"mobile profile refused", false,
         [](LoginFlowTest &t) {
             t.browser.answer(kPhoneCredential);
             // Hand-off and sign-in both succeed and only the preparation fails, hence the one
             // sign-out expected.
             t.backEnd->failure = std::make_exception_ptr(SecureApiException(u"Offline."_s));
         },
         kPhoneFailed, 1},
        {"Google without a browser", true, handOffFails(u"desktop-browser-unavailable"_s),
         u"Could not open your browser. Set a default browser and retry."_s, 0},
        {"Google expired", true, handOffFails(u"desktop-auth-timeout"_s, kExpired), kExpired, 0},
        {"Google address taken", true,
         [](LoginFlowTest &t) {
             t.browser.answer(kGoogleCredential);
             t.auth.failNext(Call::signIn, u"account-exists-with-different-credential"_s);
         },
         u"This Google account belongs to another login. Use its existing sign-in method; "
         u"accounts have not been merged."_s,
         0},
        {"Google profile refused", true,
         [](LoginFlowTest &t) {
             t.browser.answer(kGoogleCredential);
             t.backEnd->failure = std::make_exception_ptr(SecureApiException(u"Offline."_s));
         },
         kGoogleFailed, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auth.setCurrentUser(std::nullopt);
        *backEnd = BackEnd();
        notices->clear();
        busyStates.clear();
        signOuts = 0;
        open();
        c.arrange(*this);
        runTask(c.google ? flow->signInWithGoogle() : flow->sendOTP(u"9812345678"_s));
        EXPECT_EQ(*notices, std::vector<Notice>({{c.expected, Kind::Error}}));
        EXPECT_EQ(busyStates, std::vector<bool>({true, false}));
        // A half-prepared account is signed out again.
        EXPECT_EQ(signOuts, c.signOutsAfter);
        EXPECT_FALSE(auth.currentUser());
        EXPECT_EQ(routed, 0);
        EXPECT_FALSE(flow->isRouting());
    }
}

TEST_F(LoginFlowTest, OneBrowserSignInAtATime)
{
    open();
    // Started without waiting for its end, because no answer is scripted yet and the run stays
    // parked in the browser.
    const auto phone = startTask(flow->sendOTP(u"9812345678"_s));
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    EXPECT_TRUE(flow->isBusy());
    // While the browser has it, every other start and every change of side or method waits.
    runTask(flow->sendOTP(u"9812345678"_s));
    // runTask returns although the first run is still parked, so a blocked start ends at once
    // instead of queueing behind it.
    runTask(flow->signInWithGoogle());
    runTask(flow->signInWithEmail(u"owner@example.com"_s, u"secret1"_s));
    flow->chooseSide(true);
    flow->chooseMethod(false);
    EXPECT_EQ(browser.requests().size(), 1);
    // Zero also covers the e-mail attempt, which needs no browser and would otherwise have reached
    // the auth client.
    EXPECT_EQ(auth.calls(Call::signIn), 0);
    EXPECT_FALSE(flow->isCustomerLogin());
    EXPECT_TRUE(flow->isEmailLogin());

    browser.answer(kPhoneCredential);
    ASSERT_TRUE(waitUntil([&] { return phone->done(); }));
    EXPECT_EQ(auth.currentUid(), u"phone-3"_s);
    // The attempt to choose the other side was ignored, so the profile is prepared for the side
    // that held when the run began.
    EXPECT_EQ(backEnd->sides, QList<bool>({false}));
    EXPECT_TRUE(notices->empty());
}

// Unlike an accepted sign-in, a credential that has only come back from the browser has signed
// nobody in yet. The run can therefore stop without a sign-in, a preparation or a notice.
TEST_F(LoginFlowTest, ACredentialThatComesBackToAClosedFlowIsDropped)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>(LoginFlow &)> start;
        AuthCredential credential;
    };
    const std::vector<Case> cases {
        {"mobile", [](LoginFlow &f) { return f.sendOTP(u"9812345678"_s); }, kPhoneCredential},
        {"Google", [](LoginFlow &f) { return f.signInWithGoogle(); }, kGoogleCredential},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        const auto run = startTask(c.start(*flow));
        ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
        // The flow must be gone before the answer arrives; the other way round, this would be an
        // ordinary sign-in.
        flow.reset();
        browser.answer(c.credential);
        ASSERT_TRUE(waitUntil([&] { return run->done(); }));
        EXPECT_EQ(run->error(), nullptr);
        EXPECT_TRUE(auth.browserCredentials(Call::signIn).isEmpty());
        EXPECT_FALSE(auth.currentUser());
        EXPECT_TRUE(backEnd->sides.isEmpty());
        EXPECT_TRUE(notices->empty());
    }
}

// Only a credential is dropped in silence. A failure still reaches the user, because the
// messenger's target does not belong to the flow.
TEST_F(LoginFlowTest, AFailedHandOffIsStillToldWhenTheFlowIsGone)
{
    open();
    const auto run = startTask(flow->sendOTP(u"9812345678"_s));
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    flow.reset();
    browser.fail(u"desktop-auth-timeout"_s, kExpired);
    ASSERT_TRUE(waitUntil([&] { return run->done(); }));
    EXPECT_EQ(*notices, std::vector<Notice>({{kExpired, Kind::Error}}));
}

} // namespace
} // namespace parvelo::test::login_flow_test
