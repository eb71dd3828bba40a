// New owners and staff sign in by phone or Google through the local sign-in page, played by a
// scripted browser over the real local cloud.
#include "backend/admin/admin_tool.h"
#include "models/business/business_access.h"
#include "platform/clock.h"
#include "services/business/business_access_controller.h"
#include "support/fixtures/accounts/browser_program_fixture.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/business/home/business_home.h"
#include "ui/business/registration/business_registration_screen.h"
#include "ui/widgets/snack_bar.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::browser_sign_in_flow_test {
namespace {

using namespace test;

/// The program over the real local cloud, its sign-in page played by the scripted browser.
class BrowserSignInFlowTest : public BrowserProgramFixture
{
protected:
    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }
};

TEST_F(BrowserSignInFlowTest, ANewNumberBecomesAnOwnerWhoRegistersAfterVerifyingAgainBySms)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithPhone(u"9800000021"_s));
    const QPointer<BusinessRegistrationScreen> screen = registrationPage();
    ASSERT_TRUE(screen);
    ASSERT_EQ(page->opened.size(), 1u);
    EXPECT_EQ(page->answers, std::vector<int>({200}));
    const std::optional<AuthUser> user = cloud->auth()->currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->phoneNumber, std::optional<QString>(u"+919800000021"_s));
    EXPECT_FALSE(user->email);
    ASSERT_EQ(user->providerData.size(), 1);
    EXPECT_EQ(user->providerData.front().providerId, u"phone"_s);

    // Four minutes later the sign-in is no longer recent: registering asks for the SMS code
    // again, and the page is played a second time for the same number. Counted from now, after
    // the sign-in: on a busy machine it came seconds after the program opened.
    clock.setNow(SystemClock().now());
    clock.advance(241s);
    ASSERT_NO_FATAL_FAILURE(fillRegistration(screen, clinicEntries()));
    auto *complete = screen->findChild<QPushButton *>(u"completeRegistrationButton"_s);
    ASSERT_TRUE(complete && complete->isEnabled());
    complete->click();
    ReauthenticationDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return dialog = window->findChild<ReauthenticationDialog *>(); }));
    auto *verify = dialog->findChild<QPushButton *>(u"reauthenticationVerify"_s);
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->text(), u"Verify in browser"_s);
    verify->click();

    ASSERT_TRUE(waitForQueueHome());
    ASSERT_EQ(page->opened.size(), 2u);
    EXPECT_EQ(page->answers, std::vector<int>({200, 200}));
    EXPECT_EQ(signedInUid(), user->uid);
    EXPECT_EQ(served(u"registerBusiness"_s), 1);
}

// The page has handed a mistyped code over and closed before the program learns that it is
// wrong: the login screen says what to do next and takes the next attempt at once.
TEST_F(BrowserSignInFlowTest, AMistypedCodeIsToldWithTheNextStepAndTheNextAttemptSignsIn)
{
    ASSERT_NO_FATAL_FAILURE(open());
    page->mistypeNextCode = true;
    ASSERT_NO_FATAL_FAILURE(signInWithPhone(u"9800000051"_s));
    const QString told
        = u"The SMS code was not correct. Verify your mobile number again to get a new code."_s;
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == told && !login()->isBusy(); }, 20s))
        << "shown: " << snackBarText().toStdString();
    EXPECT_EQ(page->answers, std::vector<int>({200})) << "the page's post was taken";
    EXPECT_TRUE(signedInUid().isEmpty());

    auto *again = login()->findChild<QPushButton *>(u"phoneButton"_s);
    ASSERT_TRUE(again && again->isEnabled());
    again->click();
    ASSERT_TRUE(registrationPage());
    EXPECT_EQ(page->opened.size(), 2u);
    EXPECT_EQ(page->answers, std::vector<int>({200, 200}));
    const std::optional<AuthUser> user = cloud->auth()->currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->phoneNumber, std::optional<QString>(u"+919800000051"_s));
}

TEST_F(BrowserSignInFlowTest, ANumberTheOwnerGrantedSignsInToTheStaffHome)
{
    const QString ownerEmail = u"owner@example.in"_s;
    const QString owner = createOwnerWithBusiness(ownerEmail);
    admin().grantStaff(ownerEmail, u"+919800000031"_s, true, false);

    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithPhone(u"9800000031"_s));
    ASSERT_TRUE(waitForQueueHome());
    const BusinessAccess &access = businessGate()->controller().access();
    EXPECT_EQ(access.role(), std::optional<QString>(u"staff"_s));
    EXPECT_EQ(access.businessId(), std::optional<QString>(owner));
    EXPECT_TRUE(access.canControlQueue());
}

TEST_F(BrowserSignInFlowTest, AGoogleIdentityMakesOneAccountAndComesBackToIt)
{
    admin().createGoogleIdentity(page->google.email, page->google.password);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithGoogle());
    ASSERT_TRUE(registrationPage());
    const std::optional<AuthUser> first = cloud->auth()->currentUser();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->email, std::optional<QString>(page->google.email));
    EXPECT_TRUE(first->emailVerified);
    ASSERT_EQ(first->providerData.size(), 1);
    EXPECT_EQ(first->providerData.front().providerId, u"google.com"_s);

    // The registration page has no way out but closing the program; the next start begins at
    // the login page, as this computer keeps no sign-in here.
    closeProgram();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithGoogle());
    ASSERT_TRUE(registrationPage());
    EXPECT_EQ(signedInUid(), first->uid);
    EXPECT_EQ(page->answers, std::vector<int>({200, 200}));
}

TEST_F(BrowserSignInFlowTest, AGoogleIdentityWhoseAddressHasAPasswordAccountIsNotMerged)
{
    admin().createAccount(page->google.email, password, std::nullopt);
    admin().createGoogleIdentity(page->google.email, page->google.password);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithGoogle());
    ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }, std::chrono::seconds(20)))
        << page->problems.join(u"; "_s).toStdString();
    EXPECT_EQ(snackBarText(),
              u"This Google account belongs to another login. Use its existing sign-in method; "
              "accounts have not been merged."_s);
    EXPECT_EQ(shownName(), u"login"_s);
    EXPECT_FALSE(cloud->auth()->currentUser());

    // The password account is as it was: its own sign-in still leads to its home.
    signIn(page->google.email);
    ASSERT_TRUE(registrationPage());
    const std::optional<AuthUser> user = cloud->auth()->currentUser();
    ASSERT_TRUE(user);
    ASSERT_EQ(user->providerData.size(), 1);
    EXPECT_EQ(user->providerData.front().providerId, u"password"_s);
}

} // namespace
} // namespace parvelo::browser_sign_in_flow_test
