/*
 * Wires the program's pages together: one session context made from the clients handed in, the
 * modules that build the login page and each role's home, and the routing through which the auth
 * gate reaches them. The constructor fills the shared screen opener first and the routing's
 * functions after it; `rootPage()` then puts a gate over that routing on a new navigator. When the
 * accounts module restarts routing it goes through the same `gate()`, so the fresh gate works with
 * the same clients and homes.
 */
#include "app/app_shell.h"

#include "app/modules/booking_module.h"
#include "app/modules/consultation_module.h"
#include "app/modules/diagnostics_module.h"
#include "app/modules/payments_module.h"
#include "app/modules/queue_module.h"
#include "app/modules/reports_module.h"
#include "app/modules/staff_module.h"
#include "app/modules/visitors_module.h"

#include "services/accounts/sign_out.h"
#include "services/shell/app_notifications.h"
#include "ui/shell/auth_gate.h"
#include "ui/widgets/navigator.h"

namespace parvelo {

namespace {

std::function<QCoro::Task<>()> appSignOut(AuthClient &auth)
{
    // Holds the client by address, so the function can be copied freely but must not be called
    // once the client is gone; each call starts a new sign-out task.
    return [authClient = &auth] { return signOutWithNotifications(*authClient); };
}

} // namespace

// Members are built in the header's order, `_session` first. `secureAction` has been moved into it
// by the time `_profiles` needs it, which is why that reads `_session.secureAction`. `_screens` is
// still empty when the modules are built over it; the body fills it before a page can be asked
// for.
AppShell::AppShell(AuthClient &auth, Firestore &firestore, SecureStorage &secureStorage,
                   TimerFactory &timers, const Clock &clock, UrlOpener &urlOpener,
                   PrivateDraftStore &drafts, SecureActionCall secureAction,
                   AppCapabilities capabilities, ProfilePhotoDeps photos, CustomerSite customer,
                   QueueSessionFactory announcements)
    : _session {.auth = auth,
                .firestore = firestore,
                .timers = timers,
                .clock = clock,
                .secureAction = std::move(secureAction),
                .urlOpener = urlOpener,
                .notifications = AppNotifications::instance(),
                .drafts = drafts,
                .signOut = appSignOut(auth),
                .capabilities = std::move(capabilities)}
    , _profiles(firestore, secureStorage, _session.secureAction,
                [&auth] { return auth.currentUid(); })
    , _accounts({.session = _session,
                 .restartRouting =
                     [this](QWidget *screen) {
                         // A screen for which no navigator is found is left as it is, and routing
                         // does not restart.
                         if (Navigator *navigator = Navigator::of(screen))
                             navigator->replaceAll(gate());
                     }})
    , _business({.session = _session,
                 .screens = _screens,
                 .photos = std::move(photos),
                 .reminderBanner = visitorReminderBannerBuilder(_session)})
    , _customer({.session = _session,
                 .screens = _screens,
                 .secureStorage = secureStorage,
                 .receiptsFolder = std::move(customer.receiptsFolder),
                 .paySite = std::move(customer.paySite)})
    , _connectedCare({.session = _session, .screens = _screens})
{
    registerProgramScreens(_screens, _session, std::move(announcements));
    AuthClient *authClient = &auth;
    _routing.userChanges = [authClient](AuthClient::UserCallback callback) {
        return authClient->userChanges(std::move(callback));
    };
    const RoutingProfileStream *profiles = &_profiles;
    _routing.userSnapshots = [profiles](QString uid, RoutingProfileCallbacks callbacks) {
        return profiles->watch(uid, std::move(callbacks));
    };
    // The homes are built when the gate calls these functions, not here. They capture `this`, so
    // the shell must stay at its address, which the deleted copy operations ensure.
    _routing.login = [this] { return _accounts.loginPage(); };
    _routing.business = [this] { return _business.home(); };
    _routing.customer = [this] { return _customer.home(); };
    _routing.pharmacy = [this] { return _connectedCare.pharmacyHome(); };
    _routing.pathology = [this] { return _connectedCare.pathologyHome(); };
    _routing.signOut = _session.signOut;
    _routing.timers = &timers;
}

AppShell::~AppShell() = default;

void registerProgramScreens(ScreenOpener &screens, const SessionContext &session,
                            QueueSessionFactory announcements)
{
    registerAccountsPages(screens, session);
    registerBusinessPages(screens, session);
    registerBookingPages(screens, session);
    // Passed on without a move, because the visitors' registration below still needs it; the move
    // belongs to the last use, so keep that in mind when reordering.
    registerQueuePages(screens, session, announcements);
    registerConsultationActions(screens, session);
    registerPaymentsPages(screens, session);
    registerReportsPages(screens, session);
    registerDiagnosticsPages(screens, session);
    registerVisitorsPages(screens, session, std::move(announcements));
    registerStaffPages(screens, session);
    registerConnectedCarePages(screens, session);
    registerCustomerPages(screens, session);
}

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
