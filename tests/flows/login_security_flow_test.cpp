// An owner opens Login & security from the dashboard and adds or changes each login method of
// the account: the account, the profile and the next sign-in follow every step. The program's
// own wiring over the real local back end, its sign-in page played by a scripted browser.
#include "backend/admin/admin_tool.h"
#include "models/accounts/user_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "support/fixtures/accounts/browser_program_fixture.h"
#include "support/fixtures/local_cloud_support.h"
#include "ui/accounts/account_security_screen.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/business/home/dashboard_menu_grid.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::login_security_flow_test {
namespace {

using namespace test;

const QString kOwnerEmail = u"asha@example.in"_s;
const QString kOwnerPhone = u"+919800000021"_s;

class LoginSecurityFlowTest : public BrowserProgramFixture
{
protected:
    AccountSecurityScreen *securityPage() const
    {
        return qobject_cast<AccountSecurityScreen *>(shownPage());
    }

    /// Presses "Login & Security" on the dashboard of the business home shown.
    void openLoginSecurity()
    {
        QAbstractButton *loginTile = nullptr;
        for (QAbstractButton *tile : home()->findChild<DashboardMenuGrid *>()->tiles()) {
            if (tile->text() == u"Login & Security"_s)
                loginTile = tile;
        }
        ASSERT_TRUE(loginTile);
        loginTile->click();
        ASSERT_TRUE(waitUntil([&] { return securityPage() != nullptr; }));
    }

    QString text(const QString &name) const
    {
        auto *label = securityPage()->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }

    bool shows(const QString &name) const
    {
        auto *widget = securityPage()->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(securityPage());
    }

    void type(const QString &field, const QString &text) const
    {
        auto *edit = securityPage()->findChild<QLineEdit *>(field);
        ASSERT_TRUE(edit && edit->isVisibleTo(securityPage())) << field.toStdString();
        edit->clear();
        typeText(edit, text);
    }

    /// Presses the page's button `name` and waits until its action has ended. Should the page
    /// ask "Verify your identity", the proof is given in the browser, as at sign-in.
    void press(const QString &name)
    {
        auto *button = securityPage()->findChild<QPushButton *>(name);
        ASSERT_TRUE(button && button->isVisibleTo(securityPage()) && button->isEnabled())
            << name.toStdString();
        button->click();
        const bool ended = waitUntil(
            [&] {
                AccountSecurityScreen *shown = securityPage();
                if (!shown)
                    return true;
                auto *dialog = shown->findChild<ReauthenticationDialog *>();
                if (dialog && dialog->isVisible() && !driven.contains(dialog)) {
                    driven.append(dialog);
                    dialog->findChild<QPushButton *>(u"reauthenticationVerify"_s)->click();
                }
                return !shown->isBusy();
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(securityPage())
            << "left for " << shownName().toStdString() << " after " << name.toStdString();
        ASSERT_TRUE(ended) << "page: " << page->problems.join(u"; "_s).toStdString();
    }

    std::optional<QString> message() const { return securityPage()->message(); }

    Value profileField(const QString &uid, const QString &field) const
    {
        return runTask(cloud->firestore()->doc(UserSchema::path(uid)).get(Source::Server))[field];
    }

    /// Whom a fresh client, as on another computer, signs in as with the code texted to
    /// `phone`.
    QString uidSignedInBy(const QString &phone)
    {
        const std::unique_ptr<RestAuthClient> fresh = authClientFor(cloud->cloud());
        const AuthCredential texted = runTask(page->textedCredential(cloud->hostUrl(), phone));
        const QString uid = runTask(fresh->signInWithCredential(texted)).uid;
        runTask(fresh->signOut());
        return uid;
    }

    QString uidSignedInBy(const QString &email, const QString &secret)
    {
        const std::unique_ptr<RestAuthClient> fresh = authClientFor(cloud->cloud());
        const QString uid = runTask(fresh->signInWithEmailAndPassword(email, secret)).uid;
        runTask(fresh->signOut());
        return uid;
    }

    /// The re-verification dialogs that appeared.
    QList<QPointer<ReauthenticationDialog>> driven;
};

TEST_F(LoginSecurityFlowTest, AVerifiedAndThenAChangedLoginEmailReachTheAccountAndTheProfile)
{
    const QString uid = admin().createAccount(kOwnerEmail, password, kOwnerPhone).uid;
    AdminTool::BusinessSeed seed;
    seed.email = kOwnerEmail;
    seed.category = u"Clinic"_s;
    seed.name = u"Dr. Asha"_s;
    seed.businessName = u"Asha Clinic"_s;
    seed.feeRupees = u"300"_s;
    admin().seedBusiness(seed);
    ASSERT_NO_FATAL_FAILURE(open());
    signIn(kOwnerEmail);
    ASSERT_TRUE(waitForQueueHome());
    // The page asks for no new proof of a sign-in made a moment ago by the program's clock. Set
    // after the sign-in: a sign-in time after the program's "now" is not a recent one.
    clock.setNow(SystemClock().now());

    ASSERT_NO_FATAL_FAILURE(openLoginSecurity());
    EXPECT_EQ(securityPage()->uid(), uid);
    EXPECT_EQ(text(u"accountSecurityEmailStatus"_s), u"Email verification pending"_s);
    EXPECT_EQ(text(u"accountSecurityPhone"_s), u"Phone: "_s + kOwnerPhone);

    ASSERT_NO_FATAL_FAILURE(press(u"sendVerificationEmail"_s));
    EXPECT_EQ(
        message(),
        std::optional<QString>(u"Verification email sent. Check your inbox, then refresh."_s));
    const std::vector<OutboxMail> mails = admin().mails();
    ASSERT_FALSE(mails.empty());
    EXPECT_EQ(mails.back().to, kOwnerEmail);
    admin().verifyEmail(AdminTool::linkOf(mails.back()));

    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    EXPECT_EQ(message(), std::optional<QString>(u"Login methods refreshed."_s));
    EXPECT_EQ(text(u"accountSecurityEmailStatus"_s), u"Email verified"_s);
    EXPECT_TRUE(cloud->auth()->currentUser()->emailVerified);
    EXPECT_EQ(profileField(uid, u"email"_s), Value(kOwnerEmail));
    EXPECT_EQ(profileField(uid, u"phone"_s), Value(kOwnerPhone));

    // Then a new login email, through the link mailed to it.
    const QString newEmail = u"asha.rao@example.in"_s;
    ASSERT_NO_FATAL_FAILURE(type(u"new-login-email"_s, newEmail));
    ASSERT_NO_FATAL_FAILURE(press(u"sendEmailChangeVerification"_s));
    ASSERT_EQ(securityPage()->pendingEmail(), std::optional<QString>(newEmail))
        << message().value_or(QString()).toStdString();
    const OutboxMail changeMail = admin().mails().back();
    EXPECT_EQ(changeMail.to, newEmail);
    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    EXPECT_EQ(text(u"accountSecurityEmail"_s), u"Email: "_s + kOwnerEmail) << "not opened yet";
    admin().changeEmail(AdminTool::linkOf(changeMail));
    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    EXPECT_EQ(message(),
              std::optional<QString>(u"Login email changed. Use the new email with your password "
                                     u"next time you sign in."_s));
    EXPECT_EQ(text(u"accountSecurityEmail"_s), u"Email: "_s + newEmail);
    EXPECT_EQ(profileField(uid, u"email"_s), Value(newEmail));
    EXPECT_TRUE(driven.isEmpty()) << "the sign-in was recent";

    securityPage()->findChild<QPushButton *>(u"accountSecurityBack"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return home() != nullptr; }));
}

TEST_F(LoginSecurityFlowTest, APhoneOnlyOwnerAddsEveryLoginMethodToTheSameAccount)
{
    const QString oldPhone = u"+919800000041"_s;
    const QString newPhone = u"+919800000042"_s;
    const QString loginEmail = u"kavya@example.in"_s;
    const QString loginPassword = u"kavya pass 1"_s;
    // Google has proven the same address that the owner adds as the login email.
    page->google = {loginEmail, u"kavya google 1"_s};
    admin().createGoogleIdentity(page->google.email, page->google.password);

    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithPhone(oldPhone.mid(3)));
    const QPointer<BusinessRegistrationScreen> registration = registrationPage();
    ASSERT_TRUE(registration);
    // Neither registering nor any change below asks for a new proof of this sign-in.
    clock.setNow(SystemClock().now());
    ASSERT_NO_FATAL_FAILURE(fillRegistration(registration, clinicEntries()));
    auto *complete = registration->findChild<QPushButton *>(u"completeRegistrationButton"_s);
    ASSERT_TRUE(complete && complete->isEnabled());
    complete->click();
    ASSERT_TRUE(waitForQueueHome());
    const QString uid = signedInUid();

    ASSERT_NO_FATAL_FAILURE(openLoginSecurity());
    EXPECT_EQ(text(u"accountSecurityEmail"_s), u"Email: Not linked"_s);
    EXPECT_EQ(text(u"accountSecurityPhone"_s), u"Phone: "_s + oldPhone);
    EXPECT_FALSE(shows(u"changeLoginEmailBlock"_s));

    // 1. An email and a password; the address is proven through the mailed link.
    ASSERT_NO_FATAL_FAILURE(type(u"loginEmail"_s, loginEmail));
    ASSERT_NO_FATAL_FAILURE(type(u"newLoginPassword"_s, loginPassword));
    ASSERT_NO_FATAL_FAILURE(press(u"linkEmailPassword"_s));
    EXPECT_EQ(message(),
              std::optional<QString>(u"Email and password linked to this same account. Open the "
                                     u"verification link in your email before using this email "
                                     u"or Google to sign in, then refresh here."_s));
    EXPECT_EQ(text(u"accountSecurityPassword"_s), u"Password: Linked"_s);
    EXPECT_EQ(text(u"accountSecurityEmailStatus"_s), u"Email verification pending"_s);
    const std::vector<OutboxMail> mails = admin().mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails.back().to, loginEmail);
    admin().verifyEmail(AdminTool::linkOf(mails.back()));
    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    // No email change was pending: the refresh only says so.
    EXPECT_EQ(message(), std::optional<QString>(u"Login methods refreshed."_s));
    EXPECT_EQ(text(u"accountSecurityEmailStatus"_s), u"Email verified"_s);
    EXPECT_TRUE(shows(u"sendPasswordResetEmail"_s));
    EXPECT_FALSE(shows(u"addPasswordBlock"_s));
    EXPECT_EQ(profileField(uid, u"email"_s), Value(loginEmail));

    // 2. Google, proven in the browser for the login email.
    ASSERT_NO_FATAL_FAILURE(press(u"linkGoogle"_s));
    EXPECT_EQ(message(), std::optional<QString>(u"Google linked to your existing account."_s));
    EXPECT_EQ(text(u"accountSecurityGoogle"_s), u"Google: Linked"_s);
    EXPECT_FALSE(shows(u"linkGoogleBlock"_s));
    EXPECT_EQ(page->answers.back(), 200);

    // 3. A new login phone, proven by the code texted to it.
    EXPECT_EQ(text(u"loginPhoneHeading"_s), u"Change login phone"_s);
    ASSERT_NO_FATAL_FAILURE(type(u"loginPhoneField"_s, newPhone.mid(3)));
    ASSERT_NO_FATAL_FAILURE(press(u"verifyPhoneInBrowser"_s));
    EXPECT_EQ(message(),
              std::optional<QString>(
                  u"Login phone changed. Use the new number next time you sign in."_s));
    EXPECT_EQ(text(u"accountSecurityPhone"_s), u"Phone: "_s + newPhone);
    EXPECT_EQ(profileField(uid, u"phone"_s), Value(newPhone));
    EXPECT_EQ(uidSignedInBy(newPhone), uid);
    EXPECT_NE(uidSignedInBy(oldPhone), uid) << "the old number became a new account";
    EXPECT_EQ(signedInUid(), uid) << "this computer stays signed in";

    // 4. A new login email, through the link mailed to it.
    const QString newEmail = u"kavya.singh@example.in"_s;
    ASSERT_NO_FATAL_FAILURE(type(u"new-login-email"_s, newEmail));
    ASSERT_NO_FATAL_FAILURE(press(u"sendEmailChangeVerification"_s));
    EXPECT_EQ(securityPage()->pendingEmail(), std::optional<QString>(newEmail))
        << message().value_or(QString()).toStdString();
    EXPECT_EQ(text(u"pendingLoginEmail"_s),
              u"Pending email: "_s + newEmail
                  + u". Check that inbox, then use Refresh login methods. If the link expires, "
                    u"resend it."_s);
    EXPECT_TRUE(shows(u"resendEmailChangeVerification"_s));
    const OutboxMail changeMail = admin().mails().back();
    EXPECT_EQ(changeMail.to, newEmail);
    admin().changeEmail(AdminTool::linkOf(changeMail));
    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    EXPECT_EQ(message(),
              std::optional<QString>(u"Login email changed. Use the new email with your password "
                                     u"next time you sign in."_s));
    EXPECT_EQ(text(u"accountSecurityEmail"_s), u"Email: "_s + newEmail);
    EXPECT_FALSE(shows(u"pendingLoginEmail"_s));
    EXPECT_FALSE(shows(u"resendEmailChangeVerification"_s));
    EXPECT_EQ(text(u"accountSecurityGoogle"_s), u"Google: Linked"_s);
    EXPECT_EQ(profileField(uid, u"email"_s), Value(newEmail));
    EXPECT_EQ(uidSignedInBy(newEmail, loginPassword), uid);

    // The browser was opened for the sign-in, Google and the new number, and for nothing
    // else: a sign-in this recent needs no new proof.
    EXPECT_EQ(page->openedKinds(), QStringList({u"phone"_s, u"google"_s, u"phone"_s}));
    EXPECT_TRUE(driven.isEmpty());
}

} // namespace
} // namespace parvelo::login_security_flow_test
