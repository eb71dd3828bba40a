#include "backend/admin/admin_tool.h"
#include "models/business/business_access.h"
#include "platform/clock.h"
#include "platform/http/network_http_client.h"
#include "platform/url/url_opener.h"
#include "services/accounts/desktop_credential_handoff.h"
#include "services/business/business_access_controller.h"
#include "support/drivers/registration_form_driver.h"
#include "support/fixtures/program_fixture.h"
#include "ui/accounts/reauthentication_dialog.h"
#include "ui/business/home/business_home.h"
#include "ui/business/registration/business_registration_screen.h"
#include "ui/widgets/snack_bar.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::browser_sign_in_flow_test {
namespace {

using namespace test;

const QString googleEmail = u"asha.google@example.in"_s;
const QString googlePassword = u"google pass 1"_s;

/// Stands in for the browser and the person at it: takes the sign-in page's address, reads
/// its fragment as the page's script does, and does what the person does on the page over
/// real HTTP with the page's Origin: asks for an SMS code and reads it from the outbox, or
/// proves a local Google identity; then posts the result to the program's listener.
class PagePlayer final : public UrlOpener
{
public:
    explicit PagePlayer(LocalCloud::Settings settings)
        : _settings(std::move(settings))
    { }

    QCoro::Task<bool> open(QUrl url) override
    {
        opened.push_back(url);
        // The browser opens the page after the program was told it would.
        QTimer::singleShot(0, [this, url] { _plays.push_back(play(url)); });
        co_return true;
    }

    /// What the listener answered each post, in order.
    std::vector<int> answers;
    std::vector<QUrl> opened;
    /// What the page's own endpoints refused, for the failure messages.
    QStringList problems;

private:
    QCoro::Task<QJsonObject> postJson(QUrl url, QByteArray origin, QJsonObject body,
                                      int *status = nullptr)
    {
        auto sending = _http.postJson(std::move(url), {{"Origin", origin}},
                                      QJsonDocument(body).toJson(QJsonDocument::Compact), 20s);
        const HttpResult result = co_await sending;
        if (status)
            *status = result.isReply() ? result.reply.status : 0;
        if (!result.isReply() || result.reply.status != 200)
            problems.append(url.path() + u": "_s
                            + QString::fromUtf8(result.isReply() ? result.reply.body
                                                                 : result.failure.toUtf8()));
        co_return QJsonDocument::fromJson(result.reply.body).object();
    }

    /// The newest code the outbox holds for `phone`.
    QString smsCode(const QString &phone) const
    {
        for (const OutboxText &text : AdminTool(_settings).texts()) {
            if (text.to == phone) {
                static const QRegularExpression code(u"\\b([0-9]{6})\\b"_s);
                return code.match(text.body).captured(1);
            }
        }
        return QString();
    }

    QCoro::Task<> play(QUrl url)
    {
        const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
        const auto item
            = [&](const QString &key) { return fragment.queryItemValue(key, QUrl::FullyDecoded); };
        const QByteArray origin
            = url.adjusted(QUrl::RemovePath | QUrl::RemoveFragment).toString().toUtf8();
        const QString base = QString::fromUtf8(origin);
        QJsonObject result {{u"state"_s, item(u"state"_s)}, {u"kind"_s, item(u"kind"_s)}};
        if (item(u"kind"_s) == u"phone") {
            const QString phone = item(u"phone"_s);
            const QJsonObject ask {{u"phoneNumber"_s, phone}};
            auto sending = postJson(
                QUrl(base + u"/identitytoolkit/v1/accounts:sendVerificationCode"_s), origin, ask);
            const QJsonObject sent = co_await sending;
            result.insert(u"phone"_s, phone);
            result.insert(u"verificationId"_s, sent.value(u"sessionInfo"_s));
            result.insert(u"smsCode"_s, smsCode(phone));
        } else {
            const QJsonObject login {{u"email"_s, googleEmail},
                                     {u"password"_s, googlePassword},
                                     {u"nonce"_s, item(u"state"_s)}};
            auto proving = postJson(QUrl(base + u"/desktop_auth/token"_s), origin, login);
            const QJsonObject proved = co_await proving;
            result.insert(u"idToken"_s, proved.value(u"idToken"_s));
            result.insert(u"email"_s, proved.value(u"email"_s));
        }
        int status = 0;
        auto posting
            = postJson(QUrl(u"http://127.0.0.1:"_s + item(u"port"_s) + u"/parvelo/credential"_s),
                       origin, result, &status);
        co_await posting;
        answers.push_back(status);
    }

    LocalCloud::Settings _settings;
    NetworkHttpClient _http;
    std::vector<QCoro::Task<>> _plays;
};

/// The program over the real local cloud, its sign-in page played by PagePlayer.
class BrowserSignInFlowTest : public ProgramFixture
{
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        page = std::make_unique<PagePlayer>(settings());
        DesktopCredentialHandoff::configure(
            {.opener = page.get(), .site = [this] { return cloud->handoffSite(); }});
    }

    void TearDown() override
    {
        ProgramFixture::TearDown();
        DesktopCredentialHandoff::configure({});
    }

    /// Opens the program on this computer at the login page; the clock reads the computer's
    /// time, so that a sign-in stamped by the auth server now is a recent one.
    void open()
    {
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        ASSERT_TRUE(waitForPage(u"login"_s));
    }

    LoginScreen *login() const { return qobject_cast<LoginScreen *>(shownPage()); }

    void signInWithPhone(const QString &tenDigits)
    {
        ASSERT_TRUE(waitForPage(u"login"_s));
        login()->findChild<QPushButton *>(u"mobileMethodChip"_s)->click();
        typeText(login()->findChild<QLineEdit *>(u"mobileField"_s), tenDigits);
        login()->findChild<QPushButton *>(u"phoneButton"_s)->click();
    }

    void signInWithGoogle()
    {
        ASSERT_TRUE(waitForPage(u"login"_s));
        login()->findChild<QPushButton *>(u"googleButton"_s)->click();
    }

    /// The registration page a new owner lands on; what the page's endpoints refused, if it
    /// does not show.
    QPointer<BusinessRegistrationScreen> registrationPage()
    {
        BusinessRegistrationScreen *screen = waitForRegistration();
        EXPECT_TRUE(screen) << "page: " << page->problems.join(u"; "_s).toStdString();
        return screen;
    }

    bool waitForQueueHome()
    {
        return waitUntil(
            [&] {
                auto *home = qobject_cast<BusinessHome *>(shownPage());
                return home && home->pageState() == u"queueHome"_s;
            },
            std::chrono::seconds(20));
    }

    QString signedInUid() const
    {
        const std::optional<AuthUser> user = cloud->auth()->currentUser();
        return user ? user->uid : QString();
    }

    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    std::unique_ptr<PagePlayer> page;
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
    ASSERT_NO_FATAL_FAILURE(fillRegistration(screen,
                                             {{u"cli"_s, u"Clinic"_s},
                                              u"Dr. Kavya Singh"_s,
                                              u"MBBS"_s,
                                              u"Kavya Clinic"_s,
                                              {u"uttar p"_s, u"उत्तर प्रदेश (Uttar Pradesh)"_s},
                                              {u"सीता"_s, u"सीतापुर (Sitapur)"_s},
                                              {u"bis"_s, u"बिसवां (Biswan)"_s},
                                              u"Station Road, Biswan"_s}));
    auto *complete = screen->findChild<QPushButton *>(u"completeRegistrationButton"_s);
    ASSERT_TRUE(complete && complete->isEnabled());
    complete->click();
    ReauthenticationDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return dialog = window->findChild<ReauthenticationDialog *>(); }));
    auto *verify = dialog->findChild<QPushButton *>(u"reauthenticationVerify"_s);
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->text(), u"Verify in browser"_s);
    verify->click();

    ASSERT_TRUE(waitForQueueHome()) << "shown: " << shownName().toStdString()
                                    << ", page: " << page->problems.join(u"; "_s).toStdString();
    ASSERT_EQ(page->opened.size(), 2u);
    EXPECT_EQ(page->answers, std::vector<int>({200, 200}));
    EXPECT_EQ(signedInUid(), user->uid);
    EXPECT_EQ(served(u"registerBusiness"_s), 1);
}

TEST_F(BrowserSignInFlowTest, ANumberTheOwnerGrantedSignsInToTheStaffHome)
{
    const QString ownerEmail = u"owner@example.in"_s;
    const QString owner = createOwnerWithBusiness(ownerEmail);
    admin().grantStaff(ownerEmail, u"+919800000031"_s, true, false);

    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithPhone(u"9800000031"_s));
    ASSERT_TRUE(waitForQueueHome()) << "shown: " << shownName().toStdString()
                                    << ", page: " << page->problems.join(u"; "_s).toStdString();
    const BusinessAccess &access = businessGate()->controller().access();
    EXPECT_EQ(access.role(), std::optional<QString>(u"staff"_s));
    EXPECT_EQ(access.businessId(), std::optional<QString>(owner));
    EXPECT_TRUE(access.canControlQueue());
}

TEST_F(BrowserSignInFlowTest, AGoogleIdentityMakesOneAccountAndComesBackToIt)
{
    admin().createGoogleIdentity(googleEmail, googlePassword);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(signInWithGoogle());
    ASSERT_TRUE(registrationPage());
    const std::optional<AuthUser> first = cloud->auth()->currentUser();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->email, std::optional<QString>(googleEmail));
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
    admin().createAccount(googleEmail, password, std::nullopt);
    admin().createGoogleIdentity(googleEmail, googlePassword);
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
    signIn(googleEmail);
    ASSERT_TRUE(registrationPage());
    const std::optional<AuthUser> user = cloud->auth()->currentUser();
    ASSERT_TRUE(user);
    ASSERT_EQ(user->providerData.size(), 1);
    EXPECT_EQ(user->providerData.front().providerId, u"password"_s);
}

} // namespace
} // namespace parvelo::browser_sign_in_flow_test
