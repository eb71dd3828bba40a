// An owner opens Login & security from the dashboard, verifies the login email through the
// mail the page sends and refreshes, then changes it through the link mailed to the new
// address: the account and the profile follow each step. The program's own wiring over the
// real local back end.
#include "backend/admin/admin_tool.h"
#include "models/accounts/user_schema.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "support/fixtures/program_fixture.h"
#include "ui/accounts/account_security_screen.h"
#include "ui/business/home/dashboard_menu_grid.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::account_security_flow_test {
namespace {

using namespace test;

const QString kOwnerEmail = u"asha@example.in"_s;
const QString kOwnerPhone = u"+919800000021"_s;

class AccountSecurityFlowTest : public ProgramFixture
{
protected:
    BusinessHome *home() const { return qobject_cast<BusinessHome *>(shownPage()); }

    AccountSecurityScreen *securityPage() const
    {
        return qobject_cast<AccountSecurityScreen *>(shownPage());
    }

    QString text(const QString &name) const
    {
        auto *label = securityPage()->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }

    /// Presses the page's button `name` and waits until its action has ended.
    void press(const QString &name) const
    {
        securityPage()->findChild<QPushButton *>(name)->click();
        ASSERT_TRUE(waitUntil([&] { return !securityPage()->isBusy(); }, std::chrono::seconds(20)));
    }

    Value profileField(const QString &uid, const QString &field) const
    {
        return runTask(cloud->firestore()->doc(UserSchema::path(uid)).get(Source::Server))[field];
    }
};

TEST_F(AccountSecurityFlowTest, AVerifiedAndThenAChangedLoginEmailReachTheAccountAndTheProfile)
{
    const QString uid = admin().createAccount(kOwnerEmail, password, kOwnerPhone).uid;
    AdminTool::BusinessSeed seed;
    seed.email = kOwnerEmail;
    seed.category = u"Clinic"_s;
    seed.name = u"Dr. Asha"_s;
    seed.businessName = u"Asha Clinic"_s;
    seed.feeRupees = u"300"_s;
    admin().seedBusiness(seed);
    openProgram(thisComputer);
    signIn(kOwnerEmail);
    ASSERT_TRUE(waitUntil([&] { return home() && home()->pageState() == u"queueHome"_s; },
                          std::chrono::seconds(20)));
    // The page asks for no new proof of a sign-in made a moment ago by the program's clock. Set
    // after the sign-in: a sign-in time after the program's "now" is not a recent one.
    clock.setNow(SystemClock().now());

    QAbstractButton *loginTile = nullptr;
    for (QAbstractButton *tile : home()->findChild<DashboardMenuGrid *>()->tiles()) {
        if (tile->text() == u"Login & Security"_s)
            loginTile = tile;
    }
    ASSERT_TRUE(loginTile);
    loginTile->click();
    ASSERT_TRUE(waitUntil([&] { return securityPage() != nullptr; }));
    EXPECT_EQ(securityPage()->uid(), uid);
    EXPECT_EQ(text(u"accountSecurityEmailStatus"_s), u"Email verification pending"_s);
    EXPECT_EQ(text(u"accountSecurityPhone"_s), u"Phone: "_s + kOwnerPhone);

    ASSERT_NO_FATAL_FAILURE(press(u"sendVerificationEmail"_s));
    EXPECT_EQ(
        securityPage()->message(),
        std::optional<QString>(u"Verification email sent. Check your inbox, then refresh."_s));
    const std::vector<OutboxMail> mails = admin().mails();
    ASSERT_FALSE(mails.empty());
    EXPECT_EQ(mails.back().to, kOwnerEmail);
    admin().verifyEmail(AdminTool::linkOf(mails.back()));

    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    EXPECT_EQ(securityPage()->message(), std::optional<QString>(u"Login methods refreshed."_s));
    EXPECT_EQ(text(u"accountSecurityEmailStatus"_s), u"Email verified"_s);
    EXPECT_TRUE(cloud->auth()->currentUser()->emailVerified);
    EXPECT_EQ(profileField(uid, u"email"_s), Value(kOwnerEmail));
    EXPECT_EQ(profileField(uid, u"phone"_s), Value(kOwnerPhone));

    // Then a new login email, through the link mailed to it.
    const QString newEmail = u"asha.rao@example.in"_s;
    securityPage()->findChild<QLineEdit *>(u"new-login-email"_s)->setText(newEmail);
    ASSERT_NO_FATAL_FAILURE(press(u"sendEmailChangeVerification"_s));
    ASSERT_EQ(securityPage()->pendingEmail(), std::optional<QString>(newEmail))
        << securityPage()->message().value_or(QString()).toStdString();
    const OutboxMail changeMail = admin().mails().back();
    EXPECT_EQ(changeMail.to, newEmail);
    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    EXPECT_EQ(text(u"accountSecurityEmail"_s), u"Email: "_s + kOwnerEmail) << "not opened yet";
    admin().changeEmail(AdminTool::linkOf(changeMail));
    ASSERT_NO_FATAL_FAILURE(press(u"refreshLoginMethods"_s));
    EXPECT_EQ(securityPage()->message(),
              std::optional<QString>(u"Login email changed. Use the new email with your password "
                                     u"next time you sign in."_s));
    EXPECT_EQ(text(u"accountSecurityEmail"_s), u"Email: "_s + newEmail);
    EXPECT_EQ(profileField(uid, u"email"_s), Value(newEmail));

    securityPage()->findChild<QPushButton *>(u"accountSecurityBack"_s)->click();
    EXPECT_TRUE(waitUntil([&] { return home() != nullptr; }));
}

} // namespace
} // namespace parvelo::account_security_flow_test
