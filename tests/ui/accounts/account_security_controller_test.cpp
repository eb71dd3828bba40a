/*
 * Drives AccountSecurityController through its login changes against a fake auth client, a
 * scripted browser and a scripted identity proof. A test calls open() to sign a user in and build
 * the controller, types into its fields, then starts an action as a coroutine and waits for it to
 * end. The outcome is read from the closing line, the busy flag recorded at each change signal,
 * the proofs asked and the calls that reached the auth client. Held calls, failures and user
 * switches are scripted to interrupt an action halfway. The proof script outlives each controller,
 * so its record grows across cases.
 */
#include "ui/accounts/account_security_controller.h"

#include "backend/store/sqlite_document_server.h"
#include "platform/async/completion.h"
#include "platform/auth/auth_exception.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "services/shell/app_notifications.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/accounts/account_security_world.h"
#include "support/fixtures/accounts/scripted_browser_credentials.h"
#include "support/fixtures/document_builders.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::account_security_controller_test {
namespace {

using test::FakeAuthClient;
using Call = FakeAuthClient::Call;
using Field = AccountSecurityController::Field;
using Press = std::function<QCoro::Task<>(AccountSecurityController &)>;
using namespace test::account_security;

const QString kSessionChanged = u"Your session changed. Close this screen and sign in again."_s;

/// Plays the user's answer to "Verify your identity": records whether each proof was asked
/// straight away and answers as scripted, by default yes, later on the event loop.
class ScriptedProof
{
public:
    AccountSecurityController::ConfirmIdentity hook() const
    {
        // The lambda holds the shared state rather than this object, and hands it by value to
        // ask(). As a coroutine parameter it is kept in the frame, so a proof still waiting does
        // not depend on the lambda or on this object.
        return [state = _state](bool straightAway) { return ask(state, straightAway); };
    }

    /// The next proofs answer these, in order.
    void answer(std::initializer_list<bool> answers)
    {
        // Appends, so answers not yet used stay in front. Once the queue is empty, each proof is
        // answered yes again.
        _state->answers.insert(_state->answers.end(), answers);
    }
    /// Runs as each proof is asked, before it is answered.
    void onAsk(std::function<void()> hook) { _state->onAsk = std::move(hook); }
    /// Whether each proof so far was asked straight away.
    const std::vector<bool> &asked() const { return _state->asked; }

private:
    struct State
    {
        std::vector<bool> asked;
        std::deque<bool> answers;
        std::function<void()> onAsk;
    };

    static QCoro::Task<bool> ask(std::shared_ptr<State> state, bool straightAway)
    {
        // Recorded before the hook runs, so a proof counts as asked even when the hook changes the
        // user and the action is then given up.
        state->asked.push_back(straightAway);
        // Runs while the proof is still open, which lets a test sign in another user between the
        // question and its answer.
        if (state->onAsk)
            state->onAsk();
        bool answer = true;
        if (!state->answers.empty()) {
            answer = state->answers.front();
            state->answers.pop_front();
        }
        // The queued lambda completes a copy of this object while the coroutine awaits the
        // original, so the two have to share one result.
        Completion<bool> answered;
        // Later on the event loop, as a dialog's answer always is.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answered, answer]() mutable { answered.complete(answer); }, Qt::QueuedConnection);
        // A wait that ends without a value counts as a refusal, never as a proof.
        const std::optional<bool> given = co_await answered;
        co_return given.value_or(false);
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

// Holds one controller at a time over the shared account world and records what it signals. A test
// may call open() several times; the signal records start afresh with each call, the proof record
// does not.
class AccountSecurityControllerTest : public test::account_security::AccountSecurityWorld
{
protected:
    void SetUp() override
    {
        AccountSecurityWorld::SetUp();
        seedProfile();
    }

    void TearDown() override
    {
        // The order matters: the browser's waits are given up first, then the controller goes, and
        // settle() lets the event loop run before the store is reset, so that leftover work does
        // not meet a store already gone.
        browser.abandon();
        controller.reset();
        settle();
        store.reset();
        settle();
    }

    /// Signs `signedIn` in and makes a controller for it, recording what it tells.
    AccountSecurityController &open(const AuthUser &signedIn)
    {
        // The old controller goes before the user changes, so it cannot react to the new sign-in
        // and add to the records.
        controller.reset();
        auth.setUser(signedIn);
        AccountSecurityController::Options options;
        options.phoneCredential = browser.phoneCredential();
        options.googleCredential = browser.googleCredential();
        controller = std::make_unique<AccountSecurityController>(session(), std::move(options),
                                                                 proof.hook());
        // Cleared after construction and before the signals are connected, so a case starts with
        // empty records.
        busyAtChange.clear();
        said.clear();
        // The controller is also the context object, so the connection ends with it. The slot runs
        // at the moment of the signal, which is why the recorded flag is the one a listener would
        // see then.
        QObject::connect(controller.get(), &AccountSecurityController::changed, controller.get(),
                         [this] {
                             busyAtChange.push_back(controller->isBusy());
                             // A phone save runs only inside an action.
                             EXPECT_TRUE(!controller->isSavingPhone() || controller->isBusy());
                         });
        QObject::connect(controller.get(), &AccountSecurityController::said, controller.get(),
                         [this](const QString &text) { said.append(text); });
        return *controller;
    }

    /// Starts `press` on the controller and waits until it has ended.
    void pressAndWait(const Press &press)
    {
        // Starts the action without blocking, then waits for it to finish. A failed ASSERT here
        // leaves only this helper, so the test that called it goes on to its own checks.
        const auto probe = test::startTask(press(*controller));
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        EXPECT_FALSE(probe->error()) << "a press ends every failure in the line";
    }

    QString message() const { return controller->message().value_or(QString()); }

    // Adds up the calls that would change a login or send a mail. A reload is not among them,
    // because a refresh is expected to make one.
    int changesMade() const
    {
        return auth.calls(Call::link) + auth.calls(Call::updatePhone)
            + auth.calls(Call::verifyBeforeUpdateEmail) + auth.calls(Call::sendPasswordReset)
            + auth.calls(Call::sendEmailVerification);
    }

    // Shared by each controller that open() makes. Its list of proofs is never cleared, so tests
    // running several cases compare its size before and after.
    ScriptedProof proof;
    std::unique_ptr<AccountSecurityController> controller;
    /// isBusy() at each changed(), in order.
    std::vector<bool> busyAtChange;
    QStringList said;
};

// These plain lambdas only pass on the task that the controller returns, so the controller has to
// live until that task has ended.
const Press refreshLoginMethods
    = [](AccountSecurityController &c) { return c.refreshLoginMethods(); };
const Press sendVerificationEmail
    = [](AccountSecurityController &c) { return c.sendVerificationEmail(); };
const Press changeEmail = [](AccountSecurityController &c) { return c.changeEmail(); };
const Press resendEmailChange = [](AccountSecurityController &c) { return c.changeEmail(true); };
const Press sendPasswordReset = [](AccountSecurityController &c) { return c.sendPasswordReset(); };
const Press addPassword = [](AccountSecurityController &c) { return c.addPassword(); };
const Press addGoogle = [](AccountSecurityController &c) { return c.addGoogle(); };
const Press sendCode = [](AccountSecurityController &c) { return c.sendCode(); };

// The page keeps its back action and every control dead while isBusy(): busy must be told
// before the first wait and hold, without a gap, until the line the action ends with.
TEST_F(AccountSecurityControllerTest, BusyHoldsFromTheFirstChangeToTheLastLine)
{
    // Each case is run as open, script, type, press. Mails to the address already on the account
    // need no proof, a refresh or an email or password change needs one, and the two actions that
    // go through the browser need two: one before it opens and one after it has returned a
    // credential.
    const struct
    {
        const char *name;
        AuthUser user;
        std::function<void()> script;
        std::vector<std::pair<Field, QString>> typed;
        Press press;
        /// How many times the user is asked to prove who they are.
        std::size_t proofs;
        QString line;
    } cases[] = {
        {"refresh",
         passwordOwner(),
         [] {},
         {},
         refreshLoginMethods,
         1,
         u"Login methods refreshed."_s},
        {"verification mail",
         user(kEmail, false, {u"password"_s}),
         [] {},
         {},
         sendVerificationEmail,
         0,
         u"Verification email sent. Check your inbox, then refresh."_s},
        {"password reset mail",
         passwordOwner(),
         [] {},
         {},
         sendPasswordReset,
         0,
         u"Password reset email sent."_s},
        {"email change",
         passwordOwner(),
         [] {},
         {{Field::newLoginEmail, u"new@example.in"_s}},
         changeEmail,
         1,
         u"Verification link sent to new@example.in. Open it, then use Refresh login methods "
         u"here. After verification, use the new email with your existing password. Your "
         u"existing login remains active."_s},
        {"email and password",
         phoneOnly(),
         [] {},
         {{Field::loginEmail, u"asha@example.in"_s}, {Field::newPassword, u"secret 2"_s}},
         addPassword,
         1,
         u"Email and password linked to this same account. Open the verification link in your "
         u"email before using this email or Google to sign in, then refresh here."_s},
        {"Google",
         passwordOwner(),
         [this] { browser.answer(kGoogle); },
         {},
         addGoogle,
         2,
         u"Google linked to your existing account."_s},
        {"a Google account of another user",
         passwordOwner(),
         [this] {
             // Registers the Google credential to a different user before the browser returns it,
             // so linking is refused only at the end, after both proofs.
             auth.addCredential(kGoogle, u"other-2"_s);
             browser.answer(kGoogle);
         },
         {},
         addGoogle,
         2,
         u"This login belongs to another account. Sign in with that account's original method. "
         u"No accounts or business data were merged."_s},
        {"phone change",
         phoneOnly(),
         [this] {
             auth.addPhoneCredential(kPhoneCode, u"+91"_s + kNewDigits);
             browser.answer(kPhoneCode);
         },
         {{Field::phone, kNewDigits}},
         sendCode,
         2,
         u"Login phone changed. Use the new number next time you sign in."_s},
        {"a refused phone change",
         phoneOnly(),
         [this] {
             auth.addPhoneCredential(kPhoneCode, u"+91"_s + kNewDigits);
             // The code is accepted by the browser step and refused at the save. The expected line
             // is taken from AccountLinkingService::message() for the same error code, so this
             // case checks that the mapped line is used and does not fix its wording.
             auth.failNext(Call::updatePhone, u"invalid-verification-code"_s);
             browser.answer(kPhoneCode);
         },
         {{Field::phone, kNewDigits}},
         sendCode,
         2,
         AccountLinkingService::message(std::make_exception_ptr(
             AuthException(u"invalid-verification-code"_s, u"raw text"_s)))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.user);
        c.script();
        for (const auto &[field, text] : c.typed)
            controller->setText(field, text);
        // Were typing to signal a change, the first recorded flag would be false and would hide
        // whether the action itself reports busy first.
        EXPECT_TRUE(busyAtChange.empty()) << "typing tells nobody";
        const std::size_t proofsBefore = proof.asked().size();
        pressAndWait(c.press);
        EXPECT_EQ(message(), c.line);
        // value() gives an empty string when nothing was said, so this fails as a comparison
        // instead of reading out of range.
        EXPECT_EQ(said.value(said.size() - 1), c.line);
        EXPECT_EQ(proof.asked().size() - proofsBefore, c.proofs);
        // One change to busy and one back is the least an action can report. Asserted before
        // front() and back(), which must not be called on an empty vector.
        ASSERT_GE(busyAtChange.size(), 2u);
        EXPECT_TRUE(busyAtChange.front()) << "busy is told before anything else";
        EXPECT_FALSE(busyAtChange.back());
        // Every flag but the last has to be true. {true, true, false} passes; {true, false, true,
        // false} fails at index 1, where the page would have been free for a moment.
        for (std::size_t i = 0; i + 1 < busyAtChange.size(); ++i)
            EXPECT_TRUE(busyAtChange[i]) << "change " << i << " let the page go early";
        EXPECT_FALSE(controller->isBusy());
        EXPECT_FALSE(controller->isSavingPhone());
    }
}

TEST_F(AccountSecurityControllerTest, APressWhileAnActionRunsIsIgnored)
{
    auth.addPhoneCredential(kPhoneCode, u"+91"_s + kNewDigits);
    open(phoneOnly());
    // What each press would act on, or refuse with a line, were the controller idle.
    controller->setText(Field::newLoginEmail, u"not an address"_s);
    controller->setText(Field::phone, kNewDigits);
    // Set before the refresh starts, so the action stops inside its reload and stays busy until
    // the test releases it.
    auth.hold(Call::reload);
    const auto running = test::startTask(controller->refreshLoginMethods());
    // The proof is answered on the event loop, so the refresh needs several turns before it
    // reaches the held call.
    ASSERT_TRUE(waitUntil([&] { return auth.waiting(Call::reload) == 1; }));
    ASSERT_TRUE(controller->isBusy());

    const std::pair<const char *, Press> presses[] = {
        {"refresh", refreshLoginMethods},
        {"verification mail", sendVerificationEmail},
        {"email change", changeEmail},
        {"resend", resendEmailChange},
        {"reset mail", sendPasswordReset},
        {"email and password", addPassword},
        {"Google", addGoogle},
        {"phone", sendCode},
    };
    for (const auto &[name, press] : presses) {
        SCOPED_TRACE(name);
        // An ignored press has to end by itself while the refresh is still held; one that queued
        // up behind it would not be done yet.
        const auto ignored = test::startTask(press(*controller));
        settle();
        EXPECT_TRUE(ignored->done());
    }
    // Being ignored is silent: no refusal is said and the message stays unset, even for the
    // malformed email typed above.
    EXPECT_TRUE(said.isEmpty());
    EXPECT_EQ(controller->message(), std::nullopt);
    EXPECT_EQ(proof.asked().size(), 1u) << "only the refresh asked";
    EXPECT_TRUE(browser.requests().isEmpty());
    EXPECT_EQ(auth.calls(Call::reload), 1);
    EXPECT_EQ(changesMade(), 0);

    auth.release(Call::reload);
    ASSERT_TRUE(waitUntil([&] { return running->done(); }));
    // Exactly one line, from the refresh itself, shows that none of the ignored presses ran once
    // the controller became free.
    EXPECT_EQ(said, QStringList({u"Login methods refreshed."_s}));

    // A phone save keeps a second one out until it has ended, refused or not.
    auth.hold(Call::updatePhone);
    // The failure is scripted for the call that is being held, so it takes effect only when the
    // call is released and the save stays in progress until then.
    auth.failNext(Call::updatePhone, u"session-expired"_s);
    browser.answer(kPhoneCode);
    const auto saving = test::startTask(controller->sendCode());
    ASSERT_TRUE(waitUntil([&] { return auth.waiting(Call::updatePhone) == 1; }));
    EXPECT_TRUE(controller->isSavingPhone());
    const auto second = test::startTask(controller->sendCode());
    settle();
    EXPECT_TRUE(second->done());
    // The one request belongs to the first save; the second press ended before reaching the
    // browser.
    EXPECT_EQ(browser.requests().size(), 1);
    auth.release(Call::updatePhone);
    ASSERT_TRUE(waitUntil([&] { return saving->done(); }));
    EXPECT_FALSE(controller->isSavingPhone());
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(auth.calls(Call::updatePhone), 1);
    EXPECT_EQ(controller->text(Field::phone), kNewDigits) << "a refused number stays typed";
}

// After "requires-recent-login" the next action goes to the dialog straight away, and keeps
// doing so until a proof has succeeded: a cancelled one leaves the debt where it was.
TEST_F(AccountSecurityControllerTest, AStraightAwayProofStaysOwedUntilOneSucceeds)
{
    open(passwordOwner());
    auth.failNext(Call::link, u"requires-recent-login"_s, u"raw text"_s);
    browser.answer(kGoogle);
    pressAndWait(addGoogle);
    EXPECT_EQ(message(), u"Please verify your identity again and retry."_s);
    // Both proofs, before and after the browser, were ordinary ones. The refusal came later, at
    // the link call, and from then on a straight-away proof is owed.
    EXPECT_EQ(proof.asked(), std::vector<bool>({false, false}));

    proof.answer({false});
    pressAndWait(addGoogle);
    EXPECT_EQ(message(), kCancelled);
    proof.answer({false});
    // A different action on purpose: the debt belongs to the controller and not to the action that
    // ran into the refusal.
    pressAndWait(refreshLoginMethods);
    EXPECT_EQ(message(), kCancelled);
    EXPECT_EQ(browser.requests().size(), 1) << "no browser before the proof";
    EXPECT_EQ(proof.asked(), std::vector<bool>({false, false, true, true}));

    browser.answer(kGoogle);
    pressAndWait(addGoogle);
    EXPECT_EQ(message(), u"Google linked to your existing account."_s);
    // The fifth proof is still asked straight away and is answered yes, which settles the debt.
    // The sixth, asked after the browser in the same action, is already an ordinary one.
    EXPECT_EQ(proof.asked(), std::vector<bool>({false, false, true, true, true, false}));
    pressAndWait(refreshLoginMethods);
    EXPECT_EQ(proof.asked().back(), false);
}

TEST_F(AccountSecurityControllerTest, AnotherUserSignedInMeanwhileGetsNoChange)
{
    // The two moments at which an action waits on the user, and so at which the session can change
    // under it.
    enum class When { atTheProof, inTheBrowser };
    const struct
    {
        const char *name;
        AuthUser user;
        std::vector<std::pair<Field, QString>> typed;
        Press press;
        When when;
    } cases[] = {
        {"email change at the proof",
         passwordOwner(),
         {{Field::newLoginEmail, u"new@example.in"_s}},
         changeEmail,
         When::atTheProof},
        {"email and password at the proof",
         phoneOnly(),
         {{Field::loginEmail, u"asha@example.in"_s}, {Field::newPassword, u"secret 2"_s}},
         addPassword,
         When::atTheProof},
        {"Google at the proof", passwordOwner(), {}, addGoogle, When::atTheProof},
        {"phone at the proof",
         phoneOnly(),
         {{Field::phone, kNewDigits}},
         sendCode,
         When::atTheProof},
        {"Google in the browser", passwordOwner(), {}, addGoogle, When::inTheBrowser},
        {"phone in the browser",
         phoneOnly(),
         {{Field::phone, kNewDigits}},
         sendCode,
         When::inTheBrowser},
    };
    auth.addAccount({u"other-2"_s, u"other@example.in"_s, kPassword, true, std::nullopt, {}});
    auth.addPhoneCredential(kPhoneCode, u"+91"_s + kNewDigits);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Signs the case's own user in again, which undoes the switch to the other account made by
        // the case before.
        open(c.user);
        for (const auto &[field, text] : c.typed)
            controller->setText(field, text);
        const std::size_t proofsBefore = proof.asked().size();
        // For the browser cases the hook is empty, so the first proof passes with the right user
        // and the action gets as far as the browser.
        proof.onAsk(c.when == When::atTheProof ? [this] { auth.setCurrentUser(u"other-2"_s); }
                                               : std::function<void()>());
        // Started without waiting, because the browser cases have to step in while the action is
        // still running.
        const auto pressed = test::startTask(c.press(*controller));
        if (c.when == When::inTheBrowser) {
            ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
            // The switch comes before the answer, so the action resumes with a credential in hand
            // but another user signed in.
            auth.setCurrentUser(u"other-2"_s);
            browser.answer(browser.requests().last().kind == u"phone"_s ? kPhoneCode : kGoogle);
        }
        ASSERT_TRUE(waitUntil([&] { return pressed->done(); }));
        EXPECT_EQ(message(), kSessionChanged);
        // The proof was answered yes and the browser returned a valid credential, so only the
        // check on the user can have stopped the change.
        EXPECT_EQ(changesMade(), 0);
        EXPECT_EQ(proof.asked().size() - proofsBefore, 1u) << "no second proof for another user";
        EXPECT_FALSE(controller->isBusy());
        // Removes the hook once the case is over, so that a later proof does not switch the user
        // again.
        proof.onAsk({});
    }
}

TEST_F(AccountSecurityControllerTest, EveryLineIsSaidAlsoWhenItRepeats)
{
    open(passwordOwner());
    // Nine digits, one short of a valid number. It is refused before any proof is asked, and the
    // text stays in the field to be corrected.
    controller->setText(Field::phone, u"981234567"_s);
    pressAndWait(sendCode);
    pressAndWait(sendCode);
    // A screen reader hears the second refusal too, though the bar shows the same text.
    EXPECT_EQ(said, QStringList(2, u"Enter a valid 10-digit mobile number."_s));
    EXPECT_EQ(controller->text(Field::phone), u"981234567"_s);
    EXPECT_TRUE(proof.asked().empty());
}

TEST_F(AccountSecurityControllerTest, ThePasswordIsDroppedOnlyOnceItIsLinked)
{
    open(phoneOnly());
    controller->setText(Field::loginEmail, u"asha@example.in"_s);
    controller->setText(Field::newPassword, u"secret 2"_s);
    // Only the next link call fails, so the same press made again below goes through.
    auth.failNext(Call::link, u"email-already-in-use"_s);
    pressAndWait(addPassword);
    EXPECT_FALSE(controller->linked(u"password"));
    EXPECT_EQ(controller->text(Field::newPassword), u"secret 2"_s) << "kept for a retry";

    // Nothing is typed again: the retry works only because the refused attempt kept both fields.
    pressAndWait(addPassword);
    EXPECT_TRUE(controller->linked(u"password"));
    // The password is cleared once linked, while the email stays in its field.
    EXPECT_EQ(controller->text(Field::newPassword), QString());
    EXPECT_EQ(controller->text(Field::loginEmail), u"asha@example.in"_s);
}

} // namespace
} // namespace parvelo::account_security_controller_test
