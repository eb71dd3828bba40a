#include "app/app_shell.h"

#include "services/accounts/sign_out.h"
#include "services/shell/app_notifications.h"
#include "ui/shell/auth_gate.h"
#include "ui/widgets/navigator.h"

namespace parvelo {

namespace {

std::function<QCoro::Task<>()> appSignOut(AuthClient &auth)
{
    return [authClient = &auth] { return signOutWithNotifications(*authClient); };
}

} // namespace

AppShell::AppShell(AuthClient &auth, Firestore &firestore, SecureStorage &secureStorage,
                   TimerFactory &timers, SecureActionCall secureAction, Desktop desktop)
    : _profiles(firestore, secureStorage, secureAction, [&auth] { return auth.currentUid(); })
    , _accounts({.auth = auth,
                 .secureAction = secureAction,
                 .signOut = appSignOut(auth),
                 .restartRouting =
                     [this](QWidget *screen) {
                         if (Navigator *navigator = Navigator::of(screen))
                             navigator->replaceAll(gate());
                     }})
    , _business({.auth = auth,
                 .firestore = firestore,
                 .timers = timers,
                 .clock = desktop.clock,
                 .secureAction = secureAction,
                 .urlOpener = desktop.urlOpener,
                 .notifications = AppNotifications::instance(),
                 .signOut = appSignOut(auth),
                 .capabilities = desktop.capabilities,
                 .drafts = desktop.drafts,
                 .announcements = desktop.announcements})
    , _customer({.signOut = appSignOut(auth)})
    , _connectedCare({.secureAction = secureAction, .signOut = appSignOut(auth)})
{
    AuthClient *authClient = &auth;
    _routing.userChanges = [authClient](AuthClient::UserCallback callback) {
        return authClient->userChanges(std::move(callback));
    };
    const RoutingProfileStream *profiles = &_profiles;
    _routing.userSnapshots = [profiles](QString uid, RoutingProfileCallbacks callbacks) {
        return profiles->watch(uid, std::move(callbacks));
    };
    _routing.login = [this] { return _accounts.loginPage(); };
    _routing.business = [this] { return _business.home(); };
    _routing.customer = [this] { return _customer.home(); };
    _routing.pharmacy = [this] { return _connectedCare.pharmacyHome(); };
    _routing.pathology = [this] { return _connectedCare.pathologyHome(); };
    _routing.signOut = appSignOut(auth);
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
