#include "app/app_shell.h"

#include "services/accounts/sign_out.h"
#include "services/business/business_access_service.h"
#include "ui/accounts/login_screen.h"
#include "ui/business/business_route.h"
#include "ui/shell/auth_gate.h"
#include "ui/shell/legacy_provider_upgrade.h"
#include "ui/shell/role_home_page.h"
#include "ui/widgets/navigator.h"

namespace parvelo {

AppShell::AppShell(AuthClient &auth, Firestore &firestore, SecureStorage &secureStorage,
                   TimerFactory &timers, SecureActionCall secureAction)
    : _profiles(firestore, secureStorage, secureAction, [&auth] { return auth.currentUid(); })
    , _accessStore(std::make_shared<FirestoreBusinessAccessStore>(firestore))
{
    AuthClient *authClient = &auth;
    const auto signOut = [authClient] { return signOutWithNotifications(*authClient); };

    _routing.authStateChanges = [authClient](AuthClient::UserCallback callback) {
        return authClient->authStateChanges(std::move(callback));
    };
    const RoutingProfileStream *profiles = &_profiles;
    _routing.userSnapshots = [profiles](QString uid, RoutingProfileCallbacks callbacks) {
        return profiles->watch(uid, std::move(callbacks));
    };
    _routing.login = [this, authClient, secureAction, signOut] {
        LoginScreen::AfterSignIn afterSignIn;
        afterSignIn.secureAction = secureAction;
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
    _routing.customer = [signOut] { return new RoleHomePage(QStringLiteral("Customer"), signOut); };
    _routing.pharmacy = [secureAction, signOut] {
        return new LegacyProviderUpgrade(false, secureAction,
                                         new RoleHomePage(QStringLiteral("Pharmacy"), signOut));
    };
    _routing.pathology = [secureAction, signOut] {
        return new LegacyProviderUpgrade(true, secureAction,
                                         new RoleHomePage(QStringLiteral("Pathology"), signOut));
    };
    _routing.signOut = signOut;
    _routing.timers = &timers;
}

AppShell::~AppShell() = default;

QWidget *AppShell::rootPage() const
{
    auto *navigator = new Navigator;
    navigator->push(gate());
    return navigator;
}

QWidget *AppShell::gate() const
{
    return new AuthGate(_routing);
}

} // namespace parvelo
