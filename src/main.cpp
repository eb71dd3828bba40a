#include "app_routing.h"
#include "auth_gate.h"
#include "backend/actions/back_end_actions.h"
#include "backend/local_cloud.h"
#include "business_route.h"
#include "legacy_provider_upgrade.h"
#include "login_screen.h"
#include "parvelo_app.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/secure_storage/system_secure_storage.h"
#include "platform/store/firestore.h"
#include "role_home_page.h"
#include "services/app_startup.h"
#include "services/business_access_service.h"
#include "services/optional_startup_service.h"
#include "services/routing_profile_stream.h"
#include "services/secure_api.h"
#include "services/sign_out.h"
#include "services/windows_firestore_shutdown.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QStandardPaths>
#include <QtGlobal>

#include <QCoroTask>

#include <memory>

namespace {

using namespace parvelo;

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

CallerIdentity callerOf(const std::optional<AuthUser> &user)
{
    if (!user)
        return {};
    return {user->uid, user->phoneNumber.value_or(QString())};
}

// Local mode: the cloud runs inside the program on a loopback port, and the clients are
// pointed at it once it listens (the port is new on every start).
//
// The clients exist only after a successful start. A stop terminates them but keeps the
// objects, so that the pages still open while the window closes never hold a dangling one.
class LocalMode
{
public:
    LocalMode()
        : _cloud(settings(), backEndActions())
    { }

    QCoro::Task<> start()
    {
        if (!_cloud.isRunning())
            _cloud.start();
        if (!_auth) {
            RestAuthClient::Settings auth;
            auth.identityToolkitUrl = _cloud.identityToolkitUrl();
            auth.secureTokenUrl = _cloud.secureTokenUrl();
            _auth = std::make_unique<RestAuthClient>(auth);
        }
        if (!_firestore) {
            _firestore = std::make_unique<Firestore>(_cloud.store());
            // Registered before any page listens, so the store already reads as the new user
            // when the pages hear of a sign-in or sign-out (listeners are told in order).
            _callerSync
                = _auth->userChanges([store = _firestore.get()](std::optional<AuthUser> user) {
                      store->setCaller(callerOf(user));
                  });
        }
        SecureApi::configure({_cloud.hostUrl(), _auth.get(), nullptr});
        co_return;
    }

    bool isRunning() const { return _cloud.isRunning(); }

    QCoro::Task<> stop()
    {
        // Pending writes go out before the document server closes under them.
        if (_firestore && !_firestore->isTerminated()) {
            auto terminating = _firestore->terminate();
            co_await terminating;
        }
        _callerSync = {};
        SecureApi::configure({});
        _cloud.stop();
    }

    /// Null until a start has succeeded.
    AuthClient *auth() const { return _auth.get(); }
    Firestore *firestore() const { return _firestore.get(); }

private:
    static LocalCloud::Settings settings()
    {
        LocalCloud::Settings s;
        s.dataFolder = appDataFolder();
        return s;
    }

    LocalCloud _cloud;
    std::unique_ptr<RestAuthClient> _auth;
    std::unique_ptr<Firestore> _firestore;
    Subscription _callerSync;
};

// PLACEHOLDER until the built-in medicine list lands: its absence is only logged.
QCoro::Task<> loadMedicines()
{
    throw StateError(QStringLiteral("The built-in medicine list is not available yet."));
    co_return;
}

// STAND-IN until the login profile preparation lands: only the back end's bootstrap of the
// chosen side is sent.
QCoro::Task<> prepareProfileStandIn(bool customerLogin)
{
    auto bootstrap = SecureApi::call(QStringLiteral("bootstrapProfile"),
                                     ValueMap {{QStringLiteral("customerLogin"), customerLogin}});
    co_await bootstrap;
}

// Everything behind the start page. Built only once the start page's initialisation has
// succeeded, so the clients it takes exist; it must outlive the window's pages.
class AppShell
{
public:
    AppShell(AuthClient &auth, Firestore &firestore, SecureStorage &secureStorage,
             TimerFactory &timers)
        : _profiles(firestore, secureStorage, SecureApi::callFunction(),
                    [&auth] { return auth.currentUid(); })
        , _accessStore(std::make_shared<FirestoreBusinessAccessStore>(firestore))
    {
        AuthClient *authClient = &auth;
        const SecureActionCall secureAction = SecureApi::callFunction();
        const auto signOut = [authClient] { return signOutWithNotifications(*authClient); };

        _routing.authStateChanges = [authClient](AuthClient::UserCallback callback) {
            return authClient->authStateChanges(std::move(callback));
        };
        const RoutingProfileStream *profiles = &_profiles;
        _routing.userSnapshots = [profiles](QString uid, RoutingProfileCallbacks callbacks) {
            return profiles->watch(uid, std::move(callbacks));
        };
        _routing.login = [this, authClient, signOut] {
            LoginScreen::AfterSignIn afterSignIn;
            afterSignIn.prepareProfile = prepareProfileStandIn;
            afterSignIn.signOut = signOut;
            afterSignIn.restartRouting = [this](QWidget *screen) {
                if (Navigator *navigator = Navigator::of(screen))
                    navigator->replaceAll(gate());
            };
            return new LoginScreen(*authClient, std::move(afterSignIn));
        };
        _routing.business = [authClient, store = _accessStore, &timers, signOut] {
            BusinessAccessActions actions;
            actions.signOut = signOut;
            // PLACEHOLDER until the business dashboard lands.
            return makeBusinessRoute(
                *authClient, store, timers,
                [signOut](BusinessAccessController &) {
                    return new RoleHomePage(QStringLiteral("Business"), signOut);
                },
                actions);
        };
        // PLACEHOLDERS until the customer dashboard and the connected-care workspace land.
        _routing.customer
            = [signOut] { return new RoleHomePage(QStringLiteral("Customer"), signOut); };
        _routing.pharmacy = [secureAction, signOut] {
            return new LegacyProviderUpgrade(false, secureAction,
                                             new RoleHomePage(QStringLiteral("Pharmacy"), signOut));
        };
        _routing.pathology = [secureAction, signOut] {
            return new LegacyProviderUpgrade(
                true, secureAction, new RoleHomePage(QStringLiteral("Pathology"), signOut));
        };
        _routing.signOut = signOut;
        _routing.timers = &timers;
    }

    AppShell(const AppShell &) = delete;
    AppShell &operator=(const AppShell &) = delete;

    /// The root of the pages: a navigator that starts from the auth gate, so that a sign-in
    /// can restart routing from a fresh gate.
    QWidget *rootPage()
    {
        auto *navigator = new Navigator;
        navigator->push(gate());
        return navigator;
    }

private:
    QWidget *gate() const { return new AuthGate(_routing); }

    RoutingProfileStream _profiles;
    std::shared_ptr<FirestoreBusinessAccessStore> _accessStore;
    AppRouting _routing;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parvelo"));
    QApplication::setOrganizationName(QStringLiteral("Parvelo"));

    SystemTimerFactory timers;
    const std::unique_ptr<SecureStorage> secureStorage = createSystemSecureStorage(
        QStringLiteral("Parvelo"), appDataFolder() + QStringLiteral("/secure_storage"), timers);
    LocalMode cloud;
    WindowsFirestoreShutdown shutdown([&cloud] { return cloud.start(); },
                                      [&cloud] { return cloud.isRunning(); },
                                      [&cloud] { return cloud.stop(); });
    const AppCapabilities capabilities(TargetPlatform::windows, false);
    AppStartup startup(
        capabilities, [&shutdown] { return shutdown.initialize(); }, loadMedicines,
        logOptionalStartupServiceFailure, timers);

    // Nothing touches the cloud client before the start page asks for it; the shell is made
    // only after the start page's initialisation succeeded, and outlives the window.
    std::unique_ptr<AppShell> shell;
    const auto homePage = [&shell, &cloud, &secureStorage, &timers]() -> QWidget * {
        if (!shell) {
            AuthClient *auth = cloud.auth();
            Firestore *firestore = cloud.firestore();
            // The start page asks for this page only after the start succeeded.
            if (!auth || !firestore)
                qFatal("The home page was asked for before the cloud started.");
            shell = std::make_unique<AppShell>(*auth, *firestore, *secureStorage, timers);
        }
        return shell->rootPage();
    };
    ParveloApp window(homePage, startup, [&shutdown] { return shutdown.close(); });
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
