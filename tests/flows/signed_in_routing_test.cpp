#include "app/app_shell.h"
#include "app/local_mode.h"
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/auth/account_store.h"
#include "backend/auth/auth_server.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/auth/auth_client.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/business/business_access_controller.h"
#include "services/shell/routing_profile_stream.h"
#include "support/fake_url_opener.h"
#include "support/local_cloud_support.h"
#include "support/manual_clock.h"
#include "support/memory_secure_storage.h"
#include "support/run_task.h"
#include "support/typing.h"
#include "ui/accounts/login_screen.h"
#include "ui/business/business_access_gate.h"
#include "ui/business/business_access_scope.h"
#include "ui/business/business_home.h"
#include "ui/business/home_action_card.h"
#include "ui/business/queue_home_card.h"
#include "ui/shell/auth_gate.h"
#include "ui/shell/authenticated_route_scope.h"
#include "ui/shell/role_home_page.h"
#include "ui/shell/user_role_router.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString customerEmail = u"customer@example.in"_s;
const QString staffEmail = u"staff@example.in"_s;
const QString staffPhone = u"+919800000002"_s;
const QString password = u"clinic pass 1"_s;

using test::typeText;

/// Secure actions of the client still waiting for their reply.
QCoro::Task<ValueMap> trackedCall(std::shared_ptr<int> inFlight, QString action, ValueMap payload)
{
    ++*inFlight;
    std::exception_ptr failure;
    ValueMap reply;
    try {
        auto calling = SecureApi::call(std::move(action), std::move(payload));
        reply = co_await calling;
    } catch (...) {
        failure = std::current_exception();
    }
    --*inFlight;
    if (failure)
        std::rethrow_exception(failure);
    co_return reply;
}

/// The program as main() wires it: local mode over a data folder, the pages behind the start
/// page, the secure store of this computer. The back end's "bootstrapProfile" is the real one,
/// counted as the host receives it.
class SignedInRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void TearDown() override { closeProgram(); }

    LocalCloud::Settings settings() const { return quickCloudSettings(folder.path()); }

    ActionRegistry countedActions() const
    {
        const ActionRegistry all = backEndActions();
        const ActionHandler bootstrap
            = *all.find(ActionEndpoint::SecurityApi, u"bootstrapProfile"_s);
        ActionRegistry counted;
        counted.add(
            ActionEndpoint::SecurityApi, u"bootstrapProfile"_s,
            [bootstrap, count = bootstraps](ActionRequest request) {
                ++*count;
                return bootstrap(std::move(request));
            },
            *all.options(ActionEndpoint::SecurityApi, u"bootstrapProfile"_s));
        return counted;
    }

    AdminTool admin() const { return AdminTool(settings()); }

    QString createOwnerWithBusiness()
    {
        admin().createAccount(ownerEmail, password, std::nullopt);
        AdminTool::BusinessSeed seed;
        seed.email = ownerEmail;
        seed.category = u"Clinic"_s;
        seed.name = u"Dr. Asha"_s;
        seed.businessName = u"Asha Clinic"_s;
        seed.feeRupees = u"300"_s;
        return admin().seedBusiness(seed);
    }

    /// Starts the program on this computer's secure store and shows its pages.
    void openProgram(SecureStorage &secureStorage)
    {
        cloud = std::make_unique<LocalMode>(settings(), countedActions(), backEndTriggers());
        runTask(cloud->start());
        shell = std::make_unique<AppShell>(
            *cloud->auth(), *cloud->firestore(), secureStorage, clock,
            [inFlight = inFlight](QString action, ValueMap payload) {
                return trackedCall(inFlight, std::move(action), std::move(payload));
            },
            AppShell::Desktop {clock, urlOpener, AppCapabilities()});
        window = std::make_unique<QWidget>();
        window->resize(640, 900);
        root = qobject_cast<Navigator *>(shell->rootPage());
        ASSERT_TRUE(root);
        (new QVBoxLayout(window.get()))->addWidget(root);
        window->show();
    }

    void closeProgram()
    {
        settleRequests();
        window.reset();
        flushDeferredDeletes();
        shell.reset();
        if (cloud)
            runTask(cloud->stop());
        cloud.reset();
        settle();
    }

    /// The page the user sees: the login page, a gate's own page, or the top page of the
    /// role's home ("waiting" while business access is decided).
    QWidget *shownPage() const
    {
        auto *gate = qobject_cast<AuthGate *>(root->currentPage());
        if (!gate)
            return root->currentPage();
        UserRoleRouter *router = gate->router();
        if (!router)
            return gate->currentPage();
        AuthenticatedRouteScope *scope = router->routeScope();
        if (!scope)
            return router->currentPage();
        QWidget *home = scope->navigator()->currentPage();
        if (auto *businessGate = qobject_cast<BusinessAccessGate *>(home)) {
            if (businessGate->isWaiting())
                return businessGate;
            return businessGate->navigator()->currentPage();
        }
        return home;
    }

    /// "login", "home:<role>" for a plain role home, else the page's object name.
    QString shownName() const
    {
        QWidget *page = shownPage();
        if (!page)
            return u"none"_s;
        if (qobject_cast<LoginScreen *>(page))
            return u"login"_s;
        if (qobject_cast<RoleHomePage *>(page))
            return u"home:"_s + page->findChild<QLabel *>(u"roleHomeTitle"_s)->text();
        if (auto *businessGate = qobject_cast<BusinessAccessGate *>(page);
            businessGate && businessGate->isWaiting())
            return u"waiting"_s;
        return page->objectName();
    }

    bool waitForPage(const QString &name)
    {
        const bool shown = waitUntil([&] { return shownName() == name; }, std::chrono::seconds(20));
        EXPECT_TRUE(shown) << "shown: " << shownName().toStdString();
        return shown;
    }

    QString routeKey() const
    {
        auto *gate = qobject_cast<AuthGate *>(root->currentPage());
        return gate && gate->router() && gate->router()->routeScope()
            ? gate->router()->routeScope()->routeKey()
            : QString();
    }

    BusinessAccessGate *businessGate() const
    {
        auto *gate = qobject_cast<AuthGate *>(root->currentPage());
        return gate ? gate->findChild<BusinessAccessGate *>() : nullptr;
    }

    /// Types the email and password into the login page and presses "Login" on the chosen side.
    void signIn(const QString &email, bool customerSide = false)
    {
        ASSERT_TRUE(waitForPage(u"login"_s));
        auto *login = qobject_cast<LoginScreen *>(shownPage());
        if (customerSide)
            login->findChild<QPushButton *>(u"customerSideButton"_s)->click();
        typeText(login->findChild<QLineEdit *>(u"emailField"_s), email);
        typeText(login->findChild<QLineEdit *>(u"passwordField"_s), password);
        login->findChild<QPushButton *>(u"loginButton"_s)->click();
    }

    /// Signs out with the button of the page shown.
    void signOut(const char *buttonName)
    {
        // A home may still be waiting for its documents before it shows its buttons.
        QAbstractButton *button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            button = shownPage()->findChild<QAbstractButton *>(QString::fromLatin1(buttonName));
            return button && button->isVisible();
        }));
        button->click();
        ASSERT_TRUE(waitForPage(u"login"_s));
        EXPECT_FALSE(cloud->auth()->currentUser());
    }

    /// Waits until every secure action the program sent has its reply; a sign-in's profile
    /// preparation may still be on its way when the home is already shown.
    void settleRequests()
    {
        EXPECT_TRUE(waitUntil([&] { return *inFlight == 0; }, std::chrono::seconds(20)));
        settle();
    }

    QTemporaryDir folder;
    ManualClock clock;
    FakeUrlOpener urlOpener;
    MemorySecureStorage thisComputer;
    std::shared_ptr<int> bootstraps = std::make_shared<int>(0);
    std::shared_ptr<int> inFlight = std::make_shared<int>(0);
    std::unique_ptr<LocalMode> cloud;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<QWidget> window;
    Navigator *root = nullptr;
};

TEST_F(SignedInRoutingTest, AnOwnerSignsInAndLandsOnTheBusinessPage)
{
    const QString ownerUid = createOwnerWithBusiness();
    openProgram(thisComputer);
    signIn(ownerEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    EXPECT_EQ(routeKey(), ownerUid + u":owner"_s);
    settleRequests();
    // The login page prepares every sign-in; the router leaves owners alone.
    EXPECT_EQ(*bootstraps, 1);
    EXPECT_TRUE(thisComputer.entries().empty());
}

TEST_F(SignedInRoutingTest, AnOwnerStartsTodaysQueueFromTheDashboard)
{
    const QString ownerUid = createOwnerWithBusiness();
    clock.setNow(Timestamp::fromIso8601(u"2026-03-12T10:00:00Z").value());
    openProgram(thisComputer);
    signIn(ownerEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    auto *home = qobject_cast<BusinessHome *>(shownPage());
    HomeActionCard *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *holder = home->findChild<QueueHomeCard *>();
        card = holder ? holder->card() : nullptr;
        return card && card->isVisible() && card->title() == u"Start Today's Queue"_s;
    }));

    card->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<UnbuiltScreenPage *>(shownPage()); }));
    EXPECT_EQ(qobject_cast<UnbuiltScreenPage *>(shownPage())->screenName(), u"Live Queue"_s);
    const DocumentSnapshot queue
        = runTask(cloud->firestore()->doc(u"daily_queues/"_s + ownerUid + u"_2026-03-12"_s).get());
    ASSERT_TRUE(queue.exists());
    EXPECT_EQ(queue[u"businessName"], Value(u"Asha Clinic"_s));
    EXPECT_EQ(queue[u"status"], Value(u"active"_s));
    settleRequests();
}

TEST_F(SignedInRoutingTest, ACustomerLandsOnTheCustomerPageAndIsBootstrappedOncePerComputer)
{
    const QString customerUid = admin().createAccount(customerEmail, password, std::nullopt).uid;
    openProgram(thisComputer);
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"home:Customer"_s));
    EXPECT_EQ(routeKey(), customerUid + u":customer"_s);
    settleRequests();
    // The login page's preparation, and the router's once for this computer.
    EXPECT_EQ(*bootstraps, 2);
    EXPECT_EQ(thisComputer.entries().at(RoutingProfileStream::markKey(customerUid)), u"complete"_s);

    signOut("roleHomeSignOut");
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"home:Customer"_s));
    settleRequests();
    EXPECT_EQ(*bootstraps, 3) << "only the login page's preparation";

    // The mark outlives the program on this computer, and only on this computer.
    closeProgram();
    openProgram(thisComputer);
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"home:Customer"_s));
    settleRequests();
    EXPECT_EQ(*bootstraps, 4);

    closeProgram();
    MemorySecureStorage anotherComputer;
    openProgram(anotherComputer);
    signIn(customerEmail, true);
    ASSERT_TRUE(waitForPage(u"home:Customer"_s));
    settleRequests();
    EXPECT_EQ(*bootstraps, 6);
    closeProgram();
}

TEST_F(SignedInRoutingTest, AStaffGrantDisabledWhileSignedInClosesTheBusinessPages)
{
    const QString ownerUid = createOwnerWithBusiness();
    const QString staffUid = admin().createAccount(staffEmail, password, staffPhone).uid;
    admin().grantStaff(ownerEmail, staffPhone, true, false);

    openProgram(thisComputer);
    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    EXPECT_EQ(routeKey(), staffUid + u":staff:"_s + staffPhone);
    settleRequests();
    EXPECT_EQ(*bootstraps, 2);

    // A business screen with typed input, open over the business page.
    auto *form = new QWidget;
    form->setObjectName(u"bookingForm"_s);
    new QLineEdit(u"Asha Devi"_s, form);
    const QPointer<QWidget> openForm = form;
    businessGate()->navigator()->push(form);
    ASSERT_TRUE(waitForPage(u"bookingForm"_s));

    admin().revokeStaff(ownerEmail, staffPhone);
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    EXPECT_EQ(businessGate()->navigator()->depth(), 1);
    EXPECT_TRUE(waitUntil([&] { return openForm.isNull(); }));
    EXPECT_EQ(shownPage()->findChild<QLabel *>(u"businessAccessMessage"_s)->text(),
              u"Your staff access was removed or changed. Please contact the owner."_s);
    EXPECT_EQ(routeKey(), staffUid + u":staff:"_s + staffPhone);
}

TEST_F(SignedInRoutingTest, AStaffAccountWithoutAnEnabledGrantSignsInToTheAccessPage)
{
    createOwnerWithBusiness();
    admin().createAccount(staffEmail, password, staffPhone);
    admin().grantStaff(ownerEmail, staffPhone, true, false);

    // The account became staff at its first sign-in; the owner has disabled the grant since.
    openProgram(thisComputer);
    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    signOut("businessHomeLogout");
    admin().revokeStaff(ownerEmail, staffPhone);

    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessUnavailablePage"_s));
    EXPECT_EQ(shownPage()->findChild<QLabel *>(u"businessAccessTitle"_s)->text(),
              u"Business access"_s);
    settleRequests();
    EXPECT_EQ(*bootstraps, 3) << "two login preparations and the router's one";

    signOut("businessAccessSignOutButton");
}

TEST_F(SignedInRoutingTest, AStaffPhoneChangedOnTheServerMovesTheBusinessSessionOnReload)
{
    const QString ownerUid = createOwnerWithBusiness();
    const QString staffUid = admin().createAccount(staffEmail, password, staffPhone).uid;
    const QString newPhone = u"+919800000003"_s;
    admin().grantStaff(ownerEmail, staffPhone, true, false);
    // The grant of the new number differs, so that the membership in use shows which it is.
    admin().grantStaff(ownerEmail, newPhone, true, true);

    openProgram(thisComputer);
    signIn(staffEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    settleRequests();
    EXPECT_FALSE(businessGate()->controller().access().canManagePayments());

    // A change of other user data keeps the open business screen and its session.
    auto *form = new QWidget;
    form->setObjectName(u"bookingForm"_s);
    businessGate()->navigator()->push(form);
    ASSERT_TRUE(waitForPage(u"bookingForm"_s));
    cloud->cloud().auth()->accounts().setEmailVerified(staffUid, true);
    runTask(cloud->auth()->reload());
    ASSERT_TRUE(cloud->auth()->currentUser()->emailVerified);
    settle();
    EXPECT_EQ(shownName(), u"bookingForm"_s);
    EXPECT_EQ(routeKey(), staffUid + u":staff:"_s + staffPhone);
    runTask(BusinessAccessScope::requireMutation(form, ownerUid));

    // The verified phone changes on the auth server; the client learns it on reload.
    ASSERT_TRUE(cloud->cloud().auth()->accounts().setPhoneNumber(staffUid, newPhone));
    runTask(cloud->auth()->reload());
    ASSERT_TRUE(waitUntil(
        [&] {
            return routeKey() == staffUid + u":staff:"_s + newPhone
                && shownName() == u"businessHome"_s;
        },
        std::chrono::seconds(20)))
        << "shown: " << shownName().toStdString() << ", key: " << routeKey().toStdString();
    const BusinessAccess access = businessGate()->controller().access();
    EXPECT_EQ(access.sessionKey(), staffUid + u"/"_s + newPhone);
    EXPECT_TRUE(access.canManagePayments()) << "the membership of the new number";
    // The first write after the change passes the check instead of "Your session changed".
    runTask(BusinessAccessScope::requireMutation(shownPage(), ownerUid));
}

TEST_F(SignedInRoutingTest, AnOwnerPhoneLinkedOnTheServerKeepsTheBusinessPageAndMovesItsSession)
{
    const QString ownerUid = createOwnerWithBusiness();
    const QString ownerPhone = u"+919800000001"_s;
    openProgram(thisComputer);
    signIn(ownerEmail);
    ASSERT_TRUE(waitForPage(u"businessHome"_s));
    settleRequests();
    const QPointer<BusinessAccessGate> gate = businessGate();

    ASSERT_TRUE(cloud->cloud().auth()->accounts().setPhoneNumber(ownerUid, ownerPhone));
    runTask(cloud->auth()->reload());
    // The owner's home is keyed without the phone number: the same one stays open.
    ASSERT_TRUE(waitUntil([&] {
        return gate && gate->controller().access().sessionKey() == ownerUid + u"/"_s + ownerPhone
            && shownName() == u"businessHome"_s;
    })) << "shown: "
        << shownName().toStdString();
    EXPECT_EQ(businessGate(), gate.data());
    EXPECT_EQ(routeKey(), ownerUid + u":owner"_s);
    runTask(BusinessAccessScope::requireMutation(shownPage(), ownerUid, true));
}

} // namespace
} // namespace parvelo
