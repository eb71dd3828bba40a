/*
 * Runs sign-in routing end to end: a user and an account document go in, and the test checks which
 * page the shell puts on screen. SetUp() fills an AppRouting with callbacks into the fixture's
 * fakes and a SQLite-backed store in a temporary folder, and open() builds the gate from it. A
 * test normally writes the account and signs in before open(), while later writes and sign-outs
 * have to reach the running gate through its streams. Secure actions end in answer(), which
 * records them, so a test can tell which calls routing made as well as where it led.
 */
#include "ui/shell/auth_gate.h"

#include "backend/store/sqlite_document_server.h"
#include "platform/store/firestore.h"
#include "services/accounts/sign_out.h"
#include "services/business/business_access_service.h"
#include "services/shell/routing_profile_stream.h"
#include "support/async/store_test_support.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/business/access/business_route.h"
#include "ui/shell/authenticated_route_scope.h"
#include "ui/shell/legacy_provider_upgrade.h"
#include "ui/shell/role_home_page.h"
#include "ui/shell/routing_recovery.h"
#include "ui/shell/user_role_router.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::auth_gate_routing_test {
namespace {

using namespace test;

// The id is part of the document path users/user-1, of the route key and of the secure storage
// key, so the expected strings in the tests change with it.
const QString uid = u"user-1"_s;

// The object name is what the tests compare; the label text merely shows the same name on screen.
QWidget *namedPage(const QString &name)
{
    auto *page = new QLabel(name);
    page->setObjectName(name);
    return page;
}

/// The auth gate wired as the program wires it, over a real local store; the secure actions
/// are answered here.
class AuthGateRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown() still runs, so it has to cope
        // with members that were not made yet.
        ASSERT_TRUE(folder.isValid());
        server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s);
        // Two clients share one server: this one speaks as the signed-in user and feeds the
        // program, while admin writes accounts as the back end would.
        client = std::make_unique<Firestore>(server, CallerIdentity {uid, {}});
        admin = std::make_unique<Firestore>(server, CallerIdentity {u"admin"_s, {}});
        accessStore = std::make_shared<FirestoreBusinessAccessStore>(*client);
        SecureActionCall secureAction
            = [this](QString action, ValueMap payload) { return answer(this, action, payload); };
        // The uid is asked for through a callback, so the stream sees whoever is signed in at that
        // moment rather than the user at SetUp() time.
        profiles = std::make_unique<RoutingProfileStream>(*client, storage, secureAction,
                                                          [this] { return auth.currentUid(); });

        routing.userChanges = [this](AuthClient::UserCallback callback) {
            return auth.userChanges(std::move(callback));
        };
        routing.userSnapshots = [this](QString id, RoutingProfileCallbacks callbacks) {
            return profiles->watch(id, std::move(callbacks));
        };
        routing.signOut = [this] { return signOutWithNotifications(auth); };
        routing.login = [] { return namedPage(u"loginPage"_s); };
        // The page is built when the gate asks for it. Since the lambda captures the fixture,
        // routing.signOut is read then, so it has to be set before an owner's page opens.
        routing.business = [this] {
            BusinessAccessActions businessActions;
            businessActions.signOut = routing.signOut;
            return makeBusinessRoute(
                auth, accessStore, clock,
                [](BusinessAccessController &) { return namedPage(u"businessHome"_s); },
                businessActions);
        };
        routing.customer = [this] { return new RoleHomePage(u"Customer"_s, routing.signOut); };
        // secureAction is captured by copy because it is a local of SetUp() and this callback runs
        // long after SetUp() has returned.
        routing.pharmacy = [this, secureAction] {
            return new LegacyProviderUpgrade(false, secureAction,
                                             new RoleHomePage(u"Pharmacy"_s, routing.signOut));
        };
        routing.pathology = [this, secureAction] {
            return new LegacyProviderUpgrade(true, secureAction,
                                             new RoleHomePage(u"Pathology"_s, routing.signOut));
        };
        routing.timers = &clock;
    }

    void TearDown() override
    {
        // The gate goes first, and its deferred deletions are flushed, because its pages use the
        // profile stream and the access store that are released next.
        gate.reset();
        flushDeferredDeletes();
        profiles.reset();
        accessStore.reset();
        settle();
    }

    // A static coroutine that takes the fixture as an argument: parameters are copied into the
    // coroutine frame, whereas the captures of a coroutine lambda would stay in the lambda object.
    static QCoro::Task<ValueMap> answer(AuthGateRoutingTest *self, QString action, ValueMap payload)
    {
        // Recorded before the failure below, so a refused call counts too. A bootstrapProfile call
        // with customerLogin set to true becomes "bootstrapProfile:true".
        self->actions.push_back(action + u":"_s + payload[u"customerLogin"_s].debugString());
        if (self->failActions)
            throw SecureApiException(u"Setup failed."_s);
        co_return ValueMap {};
    }

    // Replaces the whole account document and waits for the write to finish. Called while a gate
    // is open, it acts as a role change made by the back end.
    void writeAccount(const QString &role)
    {
        runTask(admin->doc(u"users/"_s + uid)
                    .set(Value(ValueMap {{u"role"_s, role}, {u"status"_s, u"active"_s}})));
    }

    void signIn()
    {
        AuthUser user;
        user.uid = uid;
        auth.setUser(user);
    }

    void open()
    {
        // The new gate would be built before the assignment destroys an old one, so a test that
        // reopens resets the gate first.
        gate = std::make_unique<AuthGate>(routing);
        gate->resize(640, 480);
        gate->show();
    }

    /// The page on top of the role's navigator, else the gate's or router's own page.
    QWidget *top() const
    {
        if (UserRoleRouter *router = gate->router()) {
            if (AuthenticatedRouteScope *scope = router->routeScope())
                return scope->navigator()->currentPage();
            return router->currentPage();
        }
        return gate->currentPage();
    }

    template<typename Page>
    Page *waitForTop()
    {
        // The result of the wait is dropped on purpose: the cast is repeated afterwards, so a
        // timeout gives null and the caller's assertion reports it.
        waitUntil([&] { return qobject_cast<Page *>(top()) != nullptr; });
        return qobject_cast<Page *>(top());
    }

    // Declared first and so destroyed last: the stores below let go of the database file before
    // the folder is removed.
    QTemporaryDir folder;
    std::shared_ptr<SqliteDocumentServer> server;
    std::unique_ptr<Firestore> client;
    std::unique_ptr<Firestore> admin;
    std::shared_ptr<FirestoreBusinessAccessStore> accessStore;
    MemorySecureStorage storage;
    std::unique_ptr<RoutingProfileStream> profiles;
    FakeAuthClient auth;
    ManualClock clock;
    AppRouting routing;
    std::vector<QString> actions;
    bool failActions = false;
    std::unique_ptr<AuthGate> gate;
};

TEST_F(AuthGateRoutingTest, NobodySignedInSeesTheLoginPage)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return top() && top()->objectName() == u"loginPage"_s; }));
}

TEST_F(AuthGateRoutingTest, AnOwnerLandsOnTheBusinessHomeBehindTheAccessGate)
{
    writeAccount(u"owner"_s);
    signIn();
    open();
    ASSERT_TRUE(waitUntil([&] {
        auto *businessGate = gate->findChild<BusinessAccessGate *>();
        return businessGate && !businessGate->isWaiting()
            && businessGate->navigator()->currentPage()->objectName() == u"businessHome"_s;
    }));
    // The route key joins uid and role with a colon.
    EXPECT_EQ(gate->router()->routeScope()->routeKey(), u"user-1:owner"_s);
    EXPECT_TRUE(actions.empty()) << "owners are not bootstrapped by the router";
}

TEST_F(AuthGateRoutingTest, ACustomerLandsOnTheCustomerPageAndSignsOut)
{
    writeAccount(u"customer"_s);
    signIn();
    open();
    auto *home = waitForTop<RoleHomePage>();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->findChild<QLabel *>(u"roleHomeTitle"_s)->text(), u"Customer"_s);
    EXPECT_EQ(actions, std::vector<QString> {u"bootstrapProfile:true"_s});
    EXPECT_EQ(storage.entries().at(u"provider-account-migration-v1-user-1"_s), u"complete"_s);

    // Signing out destroys the page, which would leave the plain pointer dangling; the QPointer
    // turns null instead and so proves the deletion.
    const QPointer<QWidget> shownHome = home;
    home->findChild<QPushButton *>(u"roleHomeSignOut"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return top() && top()->objectName() == u"loginPage"_s; }));
    EXPECT_FALSE(auth.currentUser());
    EXPECT_TRUE(waitUntil([&] { return shownHome.isNull(); }));

    // Signing in again on this computer sends nothing more.
    signIn();
    ASSERT_TRUE(waitForTop<RoleHomePage>());
    EXPECT_EQ(actions.size(), 1u);
}

TEST_F(AuthGateRoutingTest, OlderProviderAccountsOpenTheUpgradePage)
{
    for (const bool pathology : {false, true}) {
        SCOPED_TRACE(pathology ? "pathology" : "pharmacy");
        // Both passes share one fixture, so calls recorded for the pharmacy would otherwise count
        // for the pathology pass.
        actions.clear();
        // Set before the gate opens, because the upgrade page sends its call without being asked.
        failActions = true;
        writeAccount(pathology ? u"pathology"_s : u"pharmacy"_s);
        signIn();
        open();
        auto *upgrade = waitForTop<LegacyProviderUpgrade>();
        ASSERT_TRUE(upgrade);
        EXPECT_EQ(upgrade->pathology(), pathology);
        EXPECT_EQ(upgrade->findChild<QLabel *>(u"roleHomeTitle"_s)->text(),
                  pathology ? u"Pathology"_s : u"Pharmacy"_s);
        EXPECT_EQ(actions, std::vector<QString> {u"bootstrapProfile:false"_s});

        // A failed upgrade leaves the workspace usable under a banner with "Retry".
        auto *banner = upgrade->findChild<QWidget *>(u"legacyProviderUpgradeBanner"_s);
        ASSERT_TRUE(waitUntil([&] { return !banner->isHidden(); }));
        failActions = false;
        upgrade->findChild<QPushButton *>(u"legacyProviderUpgradeRetry"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return banner->isHidden(); }));
        // The failed first call and the retry make two.
        EXPECT_EQ(actions.size(), 2u);
        gate.reset();
        flushDeferredDeletes();
    }

    // The back end upgrades the account: the router follows the new role.
    open();
    // The account is still the pathology one from the last pass, so the upgrade page has to appear
    // before the role changes.
    ASSERT_TRUE(waitForTop<LegacyProviderUpgrade>());
    writeAccount(u"owner"_s);
    ASSERT_TRUE(waitUntil([&] { return gate->findChild<BusinessAccessGate *>() != nullptr; }));
    EXPECT_EQ(gate->router()->routeScope()->routeKey(), u"user-1:owner"_s);
}

TEST_F(AuthGateRoutingTest, AMissingProfileShowsProfileNotFound)
{
    // No account is written, so the user is signed in while users/user-1 does not exist.
    signIn();
    open();
    auto *recovery = waitForTop<RoutingRecovery>();
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->title(), u"Profile not found"_s);
}

} // namespace
} // namespace parvelo::auth_gate_routing_test
