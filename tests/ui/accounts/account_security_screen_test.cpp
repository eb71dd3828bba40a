/*
 * Drives the account security page through its real widgets and checks what it tells the user
 * against what happened to the account. A test prepares the sign-in, its age and the answers of
 * the browser or the sign-in service, opens the page on a navigator above a plain page, presses
 * buttons by object name and waits until the page is no longer busy. It then compares the page's
 * message with the fake service's calls, mails and current user, and with the stored profile.
 * Tests that look at a half-finished action hold a service call or leave the browser unanswered,
 * look, and then release it.
 */
#include "ui/accounts/account_security_screen.h"

#include "backend/store/sqlite_document_server.h"
#include "platform/auth/auth_exception.h"
#include "platform/store/firestore.h"
#include "services/accounts/desktop_credential_handoff.h"
#include "services/drafts/private_draft_store.h"
#include "services/shell/app_notifications.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/accounts/account_security_world.h"
#include "support/fixtures/accounts/desktop_handoff_page.h"
#include "support/fixtures/accounts/scripted_browser_credentials.h"
#include "support/fixtures/document_builders.h"
#include "ui/accounts/account_deletion_request_section.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/widgets/navigator.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::account_security_screen_test {
namespace {

using test::FakeAuthClient;
using Call = FakeAuthClient::Call;
using namespace test::account_security;

// Shown alone after a refresh whose copy failed, and also appended to a success sentence, which is
// why such expected texts end in a space before it.
const QString kProfileWarning = u"Your login identity is saved. Profile display could not be "
                                u"updated; use Refresh login methods to retry."_s;

// Adds the page, its navigator and widget helpers to the shared account world. The helpers look
// widgets up in the page opened last, so a test calls open() or openPage() before using them.
class AccountSecurityScreenTest : public test::account_security::AccountSecurityWorld
{
protected:
    // Tears down from the page towards the store. Open browser requests are abandoned while the
    // page still exists, then the navigator takes its pages with it. Deferred deletions and queued
    // work run before the store goes, so leftovers of the page do not run against a store that has
    // already been reset.
    void TearDown() override
    {
        browser.abandon();
        navigator.reset();
        flushDeferredDeletes();
        settle();
        store.reset();
        settle();
    }

    /// Signs `signedIn` in and opens the page over a plain page, as the openers push it.
    AccountSecurityScreen *open(const AuthUser &signedIn,
                                std::optional<QString> suggestedEmail = std::nullopt,
                                std::optional<QString> suggestedPhone = std::nullopt)
    {
        // The user has to be in place before the page is made: the page keeps the uid it was
        // opened for, and a later change of user makes its actions end with the session message.
        auth.setUser(signedIn);
        return openPage(std::move(suggestedEmail), std::move(suggestedPhone));
    }

    /// Opens the page for whoever is signed in now.
    AccountSecurityScreen *openPage(std::optional<QString> suggestedEmail = std::nullopt,
                                    std::optional<QString> suggestedPhone = std::nullopt)
    {
        // Table-driven tests open a page several times in one test. The previous navigator and its
        // deferred deletions go first, so the old page cannot react to what the next case does.
        navigator.reset();
        flushDeferredDeletes();
        navigator = std::make_unique<Navigator>();
        navigator->resize(560, 1100);
        // Lets the Back key close the top page, which the tests about leaving the page depend on.
        navigator->popOnBackKey(navigator.get());
        // A page beneath gives a pop somewhere to land, and its object name is how a test
        // recognises that the security page has gone.
        auto *below = new QWidget;
        below->setObjectName(u"below"_s);
        navigator->push(below);
        AccountSecurityScreen::Options options;
        options.suggestedEmail = std::move(suggestedEmail);
        options.suggestedPhone = std::move(suggestedPhone);
        // With the flag set, both options stay empty and the page falls back to its own browser
        // hand-off. Otherwise the scripted browser supplies the credentials, and a test decides
        // when and how it answers.
        if (!throughTheHandOff) {
            options.phoneCredential = browser.phoneCredential();
            options.googleCredential = browser.googleCredential();
        }
        screen = new AccountSecurityScreen(session(), std::move(options));
        // The push is a task that ends when the page is popped, so its probe is kept to ask later
        // whether the page has closed and what it returned.
        closed = test::startTask(navigator->pushForResult<bool>(screen));
        navigator->show();
        settle();
        return screen;
    }

    // A missing name, or a widget of another type than T, records a test failure but still returns
    // null. Helpers that use the result directly, such as field(...)->text() or press(), therefore
    // need the name to exist.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        T *widget = screen ? screen->findChild<T *>(name) : nullptr;
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    // Asks whether the widget would be visible within the page, so a hidden parent block counts as
    // hidden too, while the state of the window around the page does not matter. A missing widget
    // reads as not shown, after find() has recorded the failure.
    bool shown(const QString &name) const
    {
        QWidget *widget = find(name);
        return widget && widget->isVisibleTo(screen);
    }

    // Reads labels, line edits and buttons alike, so one table of expected texts can cover them. A
    // missing widget or one of another kind gives an empty string.
    QString textOf(const QString &name) const
    {
        QWidget *widget = find(name);
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text();
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            return edit->text();
        if (auto *pushButton = qobject_cast<QAbstractButton *>(widget))
            return pushButton->text();
        return {};
    }

    QLineEdit *field(const QString &name) const { return find<QLineEdit>(name); }

    // click() does nothing on a disabled button, so pressing a locked button is a valid way to
    // show that it has no effect.
    void press(const QString &name) const { find<QPushButton>(name)->click(); }

    // No message and an empty message both come back as an empty string.
    QString message() const { return screen->message().value_or(QString()); }

    /// Presses `name` and waits until the action it started has ended.
    void pressAndWait(const QString &name) const
    {
        // The wait is met at once if the page is not busy when first asked, so this suits actions
        // that become busy during the click or end within it. A timeout fails the test but returns
        // from this helper only; the calling test goes on.
        press(name);
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    }

    // Null means that the page has no such dialog at all, which is stronger than a hidden one.
    // Tests use this to show that no verification was started.
    ReauthenticationDialog *dialog() const
    {
        return screen ? screen->findChild<ReauthenticationDialog *>(u"reauthenticationDialog"_s)
                      : nullptr;
    }

    bool dialogShown() const { return dialog() && dialog()->isVisible(); }

    // Needs the dialog to exist, so wait for dialogShown() first.
    void cancelDialog() const
    {
        dialog()->findChild<QPushButton *>(u"reauthenticationCancel"_s)->click();
    }

    // Answers the dialog with the password of the test accounts. As with cancelling, the dialog
    // must already be up.
    void verifyWithPassword() const
    {
        dialog()->findChild<QLineEdit *>(u"currentPasswordField"_s)->setText(kPassword);
        dialog()->findChild<QPushButton *>(u"reauthenticationVerify"_s)->click();
    }

    /// The page asks the program's own browser hand-off for its credentials, not the script.
    bool throughTheHandOff = false;
    // Owns the pages pushed on it; resetting it is how a test destroys a page in the middle of an
    // action.
    std::unique_ptr<Navigator> navigator;
    // Not owned here. It points to the page opened last and is valid until that page is popped or
    // the navigator is reset.
    AccountSecurityScreen *screen = nullptr;
    // Done once the page has been popped. The optional inside stays empty when the page closes
    // without giving a value.
    std::shared_ptr<TaskProbe<std::optional<bool>>> closed;
};

/// Every window that shows while it lives.
class WindowsShown final : public QObject
{
public:
    // A filter on the application object sees the events of the widgets in the program, so a
    // window is noticed even if the test holds no pointer to it.
    WindowsShown() { qApp->installEventFilter(this); }
    ~WindowsShown() override { qApp->removeEventFilter(this); }

    // Object names in the order of showing. A window without a name adds an empty string, so the
    // list is still not empty.
    QStringList names;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget check comes before the cast, which is valid for widgets only. isWindow()
        // leaves out child widgets, whose show events are normal.
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            names.append(watched->objectName());
        // Returning true would swallow the show event and change the behaviour being watched.
        return false;
    }
};

TEST_F(AccountSecurityScreenTest, MakingThePageShowsNoWindowOfItsOwn)
{
    // Each part waits hidden inside the page until the page shows: a part shown as a window of
    // its own while the page is made would take the keyboard from the program's window.
    auth.setUser(user(kEmail, true, {u"password"_s}));
    // Has to be installed before the page is made, because a window could flash up during
    // construction and be gone afterwards.
    WindowsShown shown;
    const auto page
        = std::make_unique<AccountSecurityScreen>(session(), AccountSecurityScreen::Options {});
    settle();
    // Without this part in the page, an empty list of windows would prove nothing about it.
    ASSERT_NE(page->findChild<AccountDeletionRequestSection *>(), nullptr);
    EXPECT_TRUE(shown.names.isEmpty()) << shown.names.join(u", "_s).toStdString();
}

TEST_F(AccountSecurityScreenTest, ThePageShowsWhatTheAccountCanSignInWith)
{
    // One account and what its page must look like. Visibility and text are listed apart, because
    // a hidden widget can still hold a text.
    struct Case
    {
        const char *name;
        AuthUser user;
        std::optional<QString> suggestedEmail;
        std::optional<QString> suggestedPhone;
        std::vector<std::pair<QString, bool>> shownOrNot;
        std::vector<std::pair<QString, QString>> texts;
    };
    const std::vector<Case> cases {
        {"unverified email without password",
         user(kEmail, false, {u"phone"_s}, kPhone),
         std::nullopt,
         std::nullopt,
         {{u"sendVerificationEmail"_s, true},
          {u"changeLoginEmailBlock"_s, true},
          {u"sendPasswordResetEmail"_s, false},
          {u"addPasswordBlock"_s, false},
          {u"linkGoogleBlock"_s, true},
          {u"accountSecurityGoogleNote"_s, false},
          {u"loginPhoneStaffNote"_s, true},
          {u"account-security-message"_s, false}},
         {{u"accountSecurityEmail"_s, u"Email: owner@example.in"_s},
          {u"accountSecurityEmailStatus"_s, u"Email verification pending"_s},
          {u"accountSecurityPhone"_s, u"Phone: +919812345678"_s},
          {u"accountSecurityGoogle"_s, u"Google: Not linked"_s},
          {u"accountSecurityPassword"_s, u"Password: Not linked"_s},
          {u"changeLoginEmailNote"_s,
           u"Verify the new address before it replaces your current login email. You can then "
           u"add a password below."_s},
          {u"loginPhoneHeading"_s, u"Change login phone"_s},
          {u"loginPhoneFieldLabel"_s, u"New login phone"_s}}},
        {"phone only, with a suggested email and the own phone suggested",
         phoneOnly(),
         u" asha@example.in "_s,
         u"+91 98123 45678"_s,
         {{u"accountSecurityEmailStatus"_s, false},
          {u"sendVerificationEmail"_s, false},
          {u"changeLoginEmailBlock"_s, false},
          {u"addPasswordBlock"_s, true},
          {u"addPasswordNoEmailNote"_s, true},
          {u"loginEmail"_s, true},
          {u"addPasswordFor"_s, false},
          {u"linkGoogleBlock"_s, true}},
         {{u"accountSecurityEmail"_s, u"Email: Not linked"_s},
          {u"loginEmail"_s, u"asha@example.in"_s},
          {u"loginPhoneField"_s, u""_s}}},
        {"an owner with everything linked",
         everythingLinked(),
         std::nullopt,
         std::nullopt,
         {{u"sendVerificationEmail"_s, false},
          {u"changeLoginEmailBlock"_s, true},
          {u"sendPasswordResetEmail"_s, true},
          {u"addPasswordBlock"_s, false},
          {u"linkGoogleBlock"_s, false},
          {u"accountSecurityGoogleNote"_s, true},
          {u"pendingLoginEmail"_s, false},
          {u"resendEmailChangeVerification"_s, false}},
         {{u"accountSecurityEmailStatus"_s, u"Email verified"_s},
          {u"accountSecurityGoogle"_s, u"Google: Linked"_s},
          {u"accountSecurityPassword"_s, u"Password: Linked"_s},
          {u"changeLoginEmailNote"_s,
           u"Verify the new address before it replaces your current login email. Your password "
           u"stays the same."_s}}},
        {"Google with a verified email, another contact email and a phone to suggest",
         user(kEmail, true, {u"google.com"_s}),
         u"Contact@Example.in"_s,
         u"98000 00002"_s,
         {{u"addPasswordBlock"_s, true},
          {u"addPasswordNoEmailNote"_s, false},
          {u"loginEmail"_s, false},
          {u"addPasswordFor"_s, true},
          {u"loginPhoneStaffNote"_s, false}},
         {{u"addPasswordFor"_s,
           u"Add a password for owner@example.in to sign in with this email on Android or "
           u"Windows."_s},
          {u"new-login-email"_s, u"Contact@Example.in"_s},
          {u"loginPhoneField"_s, kNewDigits},
          {u"loginPhoneHeading"_s, u"Add login phone"_s},
          {u"loginPhoneFieldLabel"_s, u"Phone to link"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.user, c.suggestedEmail, c.suggestedPhone);
        EXPECT_EQ(screen->uid(), kUid);
        for (const auto &[name, expected] : c.shownOrNot)
            EXPECT_EQ(shown(name), expected) << name.toStdString();
        for (const auto &[name, expected] : c.texts)
            EXPECT_EQ(textOf(name), expected) << name.toStdString();
    }
}

TEST_F(AccountSecurityScreenTest, BadInputIsRefusedBeforeAnyVerificationAndKeepsTheFields)
{
    // A sign-in long ago: any re-verification would show its dialog.
    auth.setAuthTime(kNow - 1h);
    // Each case breaks one rule: a domain without a dot, 5 characters where 6 are needed, 9 digits
    // where 10 are needed, and 9812345678, which with +91 in front is the account's own number.
    const struct
    {
        const char *name;
        AuthUser user;
        std::vector<std::pair<QString, QString>> typed;
        QString button;
        QString text;
    } cases[] = {
        {"no dot after the at sign",
         passwordOwner(),
         {{u"new-login-email"_s, u"new@example"_s}},
         u"sendEmailChangeVerification"_s,
         u"Enter a valid new email address."_s},
        {"a five-character password",
         phoneOnly(),
         {{u"loginEmail"_s, u"asha@example.in"_s}, {u"newLoginPassword"_s, u"12345"_s}},
         u"linkEmailPassword"_s,
         u"Enter a valid email and a password with at least 6 characters."_s},
        {"nine digits",
         passwordOwner(),
         {{u"loginPhoneField"_s, u"981234567"_s}},
         u"verifyPhoneInBrowser"_s,
         u"Enter a valid 10-digit mobile number."_s},
        {"the current login phone",
         phoneOnly(),
         {{u"loginPhoneField"_s, u"9812345678"_s}},
         u"verifyPhoneInBrowser"_s,
         u"Enter a different mobile number."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.user);
        for (const auto &[name, text] : c.typed)
            field(name)->setText(text);
        press(c.button);
        settle();
        EXPECT_EQ(message(), c.text);
        EXPECT_TRUE(shown(u"account-security-message"_s));
        // What a screen reader reads out for the line.
        QAccessibleInterface *line
            = QAccessible::queryAccessibleInterface(find(u"account-security-message"_s));
        // Stops here when there is no accessible object, since the next line uses it.
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(QAccessible::Name), c.text);
        EXPECT_FALSE(screen->isBusy());
        // The sign-in is an hour old, so an action that got past the input check would have opened
        // the dialog by now.
        EXPECT_EQ(dialog(), nullptr);
        for (const auto &[name, text] : c.typed)
            EXPECT_EQ(field(name)->text(), text);
    }
    // Checked once after the loop, so it covers the four cases together. Counts cannot be
    // negative, so a sum of zero means that none of the three calls was made.
    EXPECT_TRUE(browser.requests().isEmpty());
    EXPECT_EQ(auth.calls(Call::getIdToken) + auth.calls(Call::link)
                  + auth.calls(Call::verifyBeforeUpdateEmail),
              0);
}

TEST_F(AccountSecurityScreenTest, CancellingTheVerificationChangesNothing)
{
    // An hour is old enough for the page to ask for the password again before it links anything.
    auth.setAuthTime(kNow - 1h);
    open(passwordOwner());
    press(u"linkGoogle"_s);
    ASSERT_TRUE(waitUntil([&] { return dialogShown(); }));
    EXPECT_TRUE(screen->isBusy());
    cancelDialog();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(message(), kCancelled);
    // Identity is verified before the browser is asked, so a cancelled dialog leaves no browser
    // request behind.
    EXPECT_TRUE(browser.requests().isEmpty());
    // The window comes back to the front, as the desktop brings it back from the dialog.
    navigator->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return field(u"new-login-email"_s)->hasFocus(); }))
        << "the focus is back in the page's first field";

    // A recent sign-in: the browser comes at once, and a cancelled hand-off is told by the
    // Google texts for Google and by the page's own for the phone.
    auth.setAuthTime(kNow - 10s);
    // The failure is scripted before the press, so the action finds its answer waiting and ends
    // without further help from the test.
    browser.fail(u"desktop-auth-cancelled"_s);
    pressAndWait(u"linkGoogle"_s);
    EXPECT_EQ(message(), u"Browser verification was cancelled. You can try again."_s);
    browser.fail(u"desktop-auth-cancelled"_s);
    field(u"loginPhoneField"_s)->setText(kNewDigits);
    pressAndWait(u"verifyPhoneInBrowser"_s);
    EXPECT_EQ(message(),
              u"Browser verification was cancelled. Your login details are unchanged."_s);

    // The phone flow asks again after the browser: the sign-in has aged meanwhile.
    auth.addPhoneCredential(kPhoneCode, u"+91"_s + kNewDigits);
    field(u"loginPhoneField"_s)->setText(kNewDigits);
    press(u"verifyPhoneInBrowser"_s);
    // No answer is scripted this time, so the action stops at the browser and the test can move
    // the clock while it waits.
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    EXPECT_EQ(message(), u"Complete phone verification in your browser, then return here."_s);
    EXPECT_EQ(browser.requests().last().phone, u"+91"_s + kNewDigits);
    // The sign-in was ten seconds old when the flow began, and five more minutes make it too old.
    // The page has to judge the age again after the browser returns, not reuse its first check.
    clock.advance(5min);
    browser.answer(kPhoneCode);
    ASSERT_TRUE(waitUntil([&] { return dialogShown(); }));
    cancelDialog();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(message(), u"Verification cancelled. Your login phone is unchanged."_s);
    // The browser had already delivered a credential, but it is not used until the second
    // verification succeeds. Neither way of changing the phone was reached.
    EXPECT_EQ(auth.calls(Call::link) + auth.calls(Call::updatePhone), 0);
    // The typed number stays, so the user can retry without entering it again.
    EXPECT_EQ(field(u"loginPhoneField"_s)->text(), kNewDigits);
    EXPECT_FALSE(auth.currentUser()->hasProvider(u"phone"));
}

TEST_F(AccountSecurityScreenTest, AStaleSignInRefusedByTheServiceAsksStraightAwayNextTime)
{
    seedProfile();
    open(passwordOwner());
    // The service refuses one link, although the page's own check found the sign-in recent. The
    // raw text is there to show that the page uses its own wording instead.
    auth.failNext(Call::link, u"requires-recent-login"_s, u"raw text"_s);
    browser.answer(kGoogle);
    pressAndWait(u"linkGoogle"_s);
    EXPECT_EQ(message(), u"Please verify your identity again and retry."_s);
    // value(0) gives a default request if the list is empty, so a missing request fails the
    // comparison instead of crashing. The account's email is passed along as the one expected from
    // Google.
    EXPECT_EQ(browser.requests().value(0).expectedEmail, std::optional<QString>(kEmail));

    // The sign-in is still recent by its time, yet the dialog comes first.
    press(u"linkGoogle"_s);
    ASSERT_TRUE(waitUntil([&] { return dialogShown(); }));
    // Still the one request from the first attempt: the dialog comes before the browser is asked
    // again.
    EXPECT_EQ(browser.requests().size(), 1);
    verifyWithPassword();
    ASSERT_TRUE(waitUntil([&] { return browser.waiting() == 1; }));
    browser.answer(kGoogle);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(message(), u"Google linked to your existing account."_s);
    EXPECT_TRUE(auth.currentUser()->hasProvider(u"google.com"));
    EXPECT_FALSE(shown(u"linkGoogleBlock"_s));
    EXPECT_EQ(textOf(u"accountSecurityGoogle"_s), u"Google: Linked"_s);
    // The profile was seeded at the start of the test, which gives the copy a document to write
    // to.
    EXPECT_EQ(profileField(u"email"_s), Value(kEmail)) << "the identity was copied";
}

TEST_F(AccountSecurityScreenTest, ThePageCannotBeLeftWhileAnActionRuns)
{
    // Without a profile document the refresh would end with the profile warning instead of the
    // plain message expected below.
    seedProfile();
    open(everythingLinked());
    // The owner's account-closing card, once it knows there is no request yet.
    QPushButton *closeAccount = nullptr;
    // The card loads its state on its own, so the button may be missing, hidden or disabled at
    // first. The lock can be tested only after it has been enabled once.
    ASSERT_TRUE(waitUntil([&] {
        closeAccount = screen->findChild<QPushButton *>(u"send-account-deletion-request"_s);
        return closeAccount && closeAccount->isVisibleTo(screen) && closeAccount->isEnabled();
    }));
    // Holding the reload freezes the page in its busy state until release(), so the checks in
    // between do not race with the end of the action.
    auth.hold(Call::reload);
    press(u"refreshLoginMethods"_s);
    ASSERT_TRUE(waitUntil([&] { return auth.waiting(Call::reload) == 1; }));
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(closeAccount->isEnabled());
    EXPECT_TRUE(shown(u"accountSecurityProgress"_s));
    for (const QString &name :
         {u"accountSecurityBack"_s, u"refreshLoginMethods"_s, u"sendPasswordResetEmail"_s,
          u"new-login-email"_s, u"loginPhoneField"_s, u"verifyPhoneInBrowser"_s})
        EXPECT_FALSE(find(name)->isEnabled()) << name.toStdString();

    // Tries both ways out: the disabled button, whose click has no effect, and the Back key, which
    // reaches the navigator.
    press(u"accountSecurityBack"_s);
    // Disabling the focused field can leave no widget with the focus, so the key is sent to the
    // page in that case.
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : screen,
                       QKeySequence(QKeySequence::Back));
    settle();
    EXPECT_EQ(navigator->currentPage(), screen);
    // A second press of another action while one runs is ignored.
    press(u"sendPasswordResetEmail"_s);
    EXPECT_TRUE(auth.passwordResetMails().isEmpty());

    auth.release(Call::reload);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(message(), u"Login methods refreshed."_s);
    EXPECT_TRUE(find(u"accountSecurityBack"_s)->isEnabled());
    EXPECT_TRUE(closeAccount->isEnabled());
    // The focus must return into the page after the lock, or the keyboard would have nowhere to
    // act. The next key press is sent to that same widget.
    EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget()));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(QKeySequence::Back));
    ASSERT_TRUE(waitUntil([&] { return closed->done(); }));
    EXPECT_EQ(navigator->currentPage()->objectName(), u"below"_s);
    EXPECT_EQ(closed->result(), std::nullopt) << "the page gives no value";
}

// A browser that does not open ends the action at once: the page, locked while it runs, must
// not wait out the hand-off's four minutes before it can be left or used again.
TEST_F(AccountSecurityScreenTest, WithoutABrowserTheActionEndsAtOnceAndThePageIsFreeAgain)
{
    seedProfile();
    // Its timers never move: only an answer of the opener can end the hand-off here.
    test::DesktopHandoffPage handoff;
    // The opener reports failure, which is the one event that can end the hand-off while its
    // timers stand still.
    handoff.opener.setOpens(false);
    // openPage() reads this flag while it builds the options, so it must be set before the first
    // open().
    throughTheHandOff = true;
    const struct
    {
        const char *name;
        std::vector<std::pair<QString, QString>> typed;
        QString button;
    } cases[] = {
        {"linking Google", {}, u"linkGoogle"_s},
        {"linking a phone", {{u"loginPhoneField"_s, kNewDigits}}, u"verifyPhoneInBrowser"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(passwordOwner());
        // The opener's list grows over the cases, so the count before the press is kept and one
        // more is expected after it.
        const std::size_t asked = handoff.opener.requested().size();
        for (const auto &[name, text] : c.typed)
            field(name)->setText(text);
        pressAndWait(c.button);
        EXPECT_EQ(handoff.opener.requested().size(), asked + 1) << "the browser was asked";
        // This state belongs to the class and not to a page, so a hand-off left running would
        // carry over into the next case.
        EXPECT_FALSE(DesktopCredentialHandoff::isInProgress());
        EXPECT_EQ(message(), u"Could not open your browser. Set a default browser and retry."_s);
        EXPECT_TRUE(shown(u"account-security-message"_s));
        EXPECT_EQ(textOf(u"account-security-message"_s), message());
        EXPECT_TRUE(find(u"accountSecurityBack"_s)->isEnabled());
        EXPECT_TRUE(find(c.button)->isEnabled());
        // The account starts with its password as the single login method, so a count of one means
        // that nothing was added.
        EXPECT_EQ(auth.currentUser()->providerData.size(), 1) << "nothing was linked";
    }
    press(u"accountSecurityBack"_s);
    ASSERT_TRUE(waitUntil([&] { return closed->done(); }));
    EXPECT_EQ(navigator->currentPage()->objectName(), u"below"_s);
}

TEST_F(AccountSecurityScreenTest, APageClosedWhileItsActionWaitsTakesNoLateAnswer)
{
    // The routes below a sign-out are disposed with their pages, busy or not.
    seedProfile();
    // Covers a page that is destroyed while it refreshes and one destroyed while it links. In both
    // cases the service answers when the page no longer exists.
    for (const Call held : {Call::reload, Call::link}) {
        SCOPED_TRACE(int(held));
        open(passwordOwner());
        // Ready in advance so that the link case gets past the browser and stops at the held
        // service call.
        browser.answer(kGoogle);
        auth.hold(held);
        press(held == Call::reload ? u"refreshLoginMethods"_s : u"linkGoogle"_s);
        ASSERT_TRUE(waitUntil([&] { return auth.waiting(held) == 1; }));
        // Destroys the page with its call still open. The deferred deletions have to run too, or
        // the page could still be there when the answer comes.
        navigator.reset();
        flushDeferredDeletes();
        // Lets the answer through and gives its continuation time to run; a page that still
        // reacted to it would touch deleted widgets here.
        auth.release(held);
        settle();
        EXPECT_EQ(auth.waiting(held), 0);
    }
    EXPECT_TRUE(auth.currentUser()->hasProvider(u"google.com")) << "the link itself went through";
}

TEST_F(AccountSecurityScreenTest, AFailedProfileCopyKeepsTheChangeAndSaysSo)
{
    // No users/{uid} document: the identity cannot be copied.
    auth.addPhoneCredential(kPhoneCode, u"+91"_s + kNewDigits);
    browser.answer(kPhoneCode);
    open(phoneOnly());
    field(u"loginPhoneField"_s)->setText(kNewDigits);
    pressAndWait(u"verifyPhoneInBrowser"_s);
    EXPECT_EQ(message(),
              u"Login phone changed. Use the new number next time you sign in. "_s
                  + kProfileWarning);
    EXPECT_EQ(auth.currentUser()->phoneNumber, std::optional<QString>(u"+91"_s + kNewDigits));
    // The account already had a phone, so the number is replaced by an update. Linking would add a
    // login method the account already has.
    EXPECT_EQ(auth.calls(Call::updatePhone), 1);
    EXPECT_EQ(auth.calls(Call::link), 0);
    EXPECT_EQ(textOf(u"accountSecurityPhone"_s), u"Phone: +919800000002"_s);
    EXPECT_EQ(field(u"loginPhoneField"_s)->text(), QString());

    // The reload itself works, but the copy fails again for lack of a document, so the warning
    // stands alone without a success sentence.
    pressAndWait(u"refreshLoginMethods"_s);
    EXPECT_EQ(message(), kProfileWarning);

    // Once the document exists, the same refresh completes the missed copy. This is the retry that
    // the warning promises.
    seedProfile();
    pressAndWait(u"refreshLoginMethods"_s);
    EXPECT_EQ(message(), u"Login methods refreshed."_s);
    EXPECT_EQ(profileField(u"phone"_s), Value(u"+919800000002"_s));
}

TEST_F(AccountSecurityScreenTest, AnEmailChangeStaysPendingUntilItsLinkIsOpened)
{
    seedProfile();
    // The suggested address fills the field for the new email, so the button can be pressed
    // without typing.
    open(passwordOwner(), u"new@example.in"_s);
    pressAndWait(u"sendEmailChangeVerification"_s);
    EXPECT_EQ(message(),
              u"Verification link sent to new@example.in. Open it, then use Refresh "
              u"login methods here. After verification, use the new email with your "
              u"existing password. Your existing login remains active."_s);
    EXPECT_EQ(screen->pendingEmail(), std::optional<QString>(u"new@example.in"_s));
    EXPECT_TRUE(shown(u"resendEmailChangeVerification"_s));
    EXPECT_EQ(textOf(u"pendingLoginEmail"_s),
              u"Pending email: new@example.in. Check that inbox, then use Refresh login methods. "
              u"If the link expires, resend it."_s);

    // A refresh before the link is opened finds the old email still in place. It must neither drop
    // the pending address nor report a change.
    pressAndWait(u"refreshLoginMethods"_s);
    EXPECT_EQ(message(), u"Login methods refreshed."_s) << "not opened yet";
    EXPECT_TRUE(screen->pendingEmail());

    pressAndWait(u"resendEmailChangeVerification"_s);
    ASSERT_EQ(auth.emailChangeMails().size(), 2);
    // Index 1 is the second mail, the one the resend produced.
    ASSERT_TRUE(auth.openEmailChangeLink(1));
    pressAndWait(u"refreshLoginMethods"_s);
    EXPECT_EQ(message(),
              u"Login email changed. Use the new email with your password next time "
              u"you sign in."_s);
    EXPECT_EQ(screen->pendingEmail(), std::nullopt);
    EXPECT_FALSE(shown(u"resendEmailChangeVerification"_s));
    // The field and the pending line are cleared only now that the new address is in force.
    EXPECT_EQ(field(u"new-login-email"_s)->text(), QString());
    EXPECT_EQ(textOf(u"accountSecurityEmail"_s), u"Email: new@example.in"_s);
    EXPECT_EQ(profileField(u"email"_s), Value(u"new@example.in"_s));
}

TEST_F(AccountSecurityScreenTest, APasswordForAnAccountWithoutEmailAsksToVerifyTheNewAddress)
{
    seedProfile();
    open(phoneOnly(), u"asha@example.in"_s);
    field(u"newLoginPassword"_s)->setText(u"new secret"_s);
    pressAndWait(u"linkEmailPassword"_s);
    EXPECT_EQ(message(),
              u"Email and password linked to this same account. Open the verification "
              u"link in your email before using this email or Google to sign in, "
              u"then refresh here."_s);
    // The mail goes out as part of linking, without a press on its own button, and is recorded
    // under the account's uid.
    EXPECT_EQ(auth.verificationMails(), QStringList({kUid}));
    EXPECT_EQ(field(u"newLoginPassword"_s)->text(), QString()) << "the password is not kept";
    EXPECT_TRUE(shown(u"sendVerificationEmail"_s));
    EXPECT_TRUE(shown(u"changeLoginEmailBlock"_s));
    EXPECT_FALSE(shown(u"addPasswordBlock"_s)) << "a password is linked now";
}

TEST_F(AccountSecurityScreenTest, WhatWentThroughIsNeverToldAsAFailureNorTheOtherWayRound)
{
    seedProfile();
    // Each case sets a step to fail before or after the point where the account changes. The
    // expected text and the check on the account must agree about which side it was.
    const struct
    {
        const char *name;
        AuthUser user;
        // Runs after the page is open, so a failure meant for the pressed action is still waiting
        // when the button is clicked.
        std::function<void(FakeAuthClient &)> script;
        std::vector<std::pair<QString, QString>> typed;
        QString button;
        QString text;
        // Looks at the account itself, so a wrong message cannot hide what really happened.
        std::function<bool(const AuthUser &)> changed;
    } cases[] = {
        {"the refresh after the link fails",
         passwordOwner(),
         [this](FakeAuthClient &a) {
             // The link succeeds and the reload after it fails. The message therefore joins three
             // parts: the success, the status that could not be refreshed, and the advice about
             // the connection.
             a.failNext(Call::reload, u"network-request-failed"_s);
             browser.answer(kGoogle);
         },
         {},
         u"linkGoogle"_s,
         u"Google linked to your existing account. Its status could not be refreshed. Use "
         u"Refresh login methods. Check your connection and retry. Refresh login methods to "
         u"check the latest status."_s,
         [](const AuthUser &u) { return u.hasProvider(u"google.com"); }},
        {"the verification mail after the link fails",
         phoneOnly(),
         [](FakeAuthClient &a) { a.failNext(Call::sendEmailVerification, u"too-many-requests"_s); },
         {{u"loginEmail"_s, u"asha@example.in"_s}, {u"newLoginPassword"_s, u"secret 2"_s}},
         u"linkEmailPassword"_s,
         u"Email and password linked to this same account. The verification email could not be "
         u"sent; use Send verification email to retry."_s,
         [](const AuthUser &u) { return u.hasProvider(u"password"); }},
        {"a Google account that signs in to another account",
         passwordOwner(),
         [this](FakeAuthClient &a) {
             // Ties the Google credential to another uid, so the service refuses to link it to the
             // signed-in account.
             a.addCredential(kGoogle, u"other-2"_s);
             browser.answer(kGoogle);
         },
         {},
         u"linkGoogle"_s,
         u"This login belongs to another account. Sign in with that account's original method. "
         u"No accounts or business data were merged."_s,
         [](const AuthUser &u) { return !u.hasProvider(u"google.com"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.user);
        c.script(auth);
        for (const auto &[name, text] : c.typed)
            field(name)->setText(text);
        pressAndWait(c.button);
        EXPECT_EQ(message(), c.text);
        EXPECT_TRUE(c.changed(*auth.currentUser()));
    }
}

TEST_F(AccountSecurityScreenTest, AnotherUserSignedInEndsEveryActionAtTheSessionCheck)
{
    // The page is opened for one account and the current user is then swapped underneath it, as
    // happens when another sign-in takes place elsewhere in the program.
    open(passwordOwner());
    auth.addAccount({u"other-2"_s, u"other@example.in"_s, kPassword, true, std::nullopt, {}});
    auth.setCurrentUser(u"other-2"_s);
    pressAndWait(u"sendPasswordResetEmail"_s);
    EXPECT_EQ(message(), u"Your session changed. Close this screen and sign in again."_s);
    EXPECT_TRUE(auth.passwordResetMails().isEmpty());

    open(passwordOwner());
    auth.setCurrentUser(std::nullopt);
    pressAndWait(u"refreshLoginMethods"_s);
    EXPECT_EQ(message(), u"Your session changed. Close this screen and sign in again."_s);
    // The session check comes before the call to the service, so a signed-out page does not even
    // try to reload.
    EXPECT_EQ(auth.calls(Call::reload), 0);

    // Opened with nobody signed in: nothing to show, no account to close.
    openPage();
    EXPECT_EQ(screen->uid(), QString());
    EXPECT_EQ(textOf(u"accountSecurityEmail"_s), u"Email: Not linked"_s);
    // The section for closing an account is not made at all without a user, rather than made and
    // hidden.
    EXPECT_EQ(screen->findChild<AccountDeletionRequestSection *>(), nullptr);
    pressAndWait(u"refreshLoginMethods"_s);
    EXPECT_EQ(message(), u"Your session changed. Close this screen and sign in again."_s);
}

TEST_F(AccountSecurityScreenTest, Screenshots)
{
    // These pictures are for people to look at; the one check here makes sure the second includes
    // the message line.
    seedProfile();
    open(phoneOnly(), u"asha@example.in"_s);
    test::keepScreenshot(navigator.get(), u"account_security_phone_only"_s);
    open(everythingLinked());
    // Five digits are refused as input, which brings up the message line without a browser request
    // or a dialog.
    field(u"loginPhoneField"_s)->setText(u"98123"_s);
    press(u"verifyPhoneInBrowser"_s);
    test::keepScreenshot(navigator.get(), u"account_security_everything_linked"_s);
    EXPECT_TRUE(shown(u"account-security-message"_s));
}

} // namespace
} // namespace parvelo::account_security_screen_test
