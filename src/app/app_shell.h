#pragma once

#include "app/modules/accounts_module.h"
#include "app/modules/business_module.h"
#include "app/modules/connected_care_module.h"
#include "app/modules/customer_module.h"
#include "models/shell/app_capabilities.h"
#include "services/queue/queue_session_factory.h"
#include "services/shell/routing_profile_stream.h"
#include "services/shell/session_context.h"
#include "ui/shell/app_routing.h"
#include "ui/shell/screen_opener.h"

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace parvelo {

class AuthClient;
class Clock;
class Firestore;
class PrivateDraftStore;
class SecureStorage;
class TimerFactory;
class UrlOpener;

/// What the customer's home needs of the program beyond the session.
struct CustomerSite
{
    /// The folder of the per-account receipts files.
    QString receiptsFolder;
    /// The site of the browser sign-in page; its "/pay.html" takes online payments.
    std::function<QUrl()> paySite;
};

/// Everything behind the start page: the auth gate with the login page, the role router and
/// each role's home, wired over the signed-in clients. Built only once the start page's
/// initialisation has succeeded, so the clients it takes exist; it must outlive the pages.
class AppShell final
{
public:
    /// Every reference must outlive the shell; `secureAction` is SecureApi::call in the
    /// program, `drafts` the program's one chain of private drafts. `announcements` makes the
    /// live queue's announcement sessions; none gives the speech service's and the sound
    /// device's. `photos` are the business owner's photo picker and file storage; `customer`
    /// the customer's receipts folder and the site of the online payment page.
    AppShell(AuthClient &auth, Firestore &firestore, SecureStorage &secureStorage,
             TimerFactory &timers, const Clock &clock, UrlOpener &urlOpener,
             PrivateDraftStore &drafts, SecureActionCall secureAction, AppCapabilities capabilities,
             ProfilePhotoDeps photos, CustomerSite customer,
             QueueSessionFactory announcements = {});
    ~AppShell();
    AppShell(const AppShell &) = delete;
    AppShell &operator=(const AppShell &) = delete;

    /// The root of the pages: a navigator that starts from the auth gate, so that a sign-in
    /// can restart routing from a fresh gate.
    QWidget *rootPage() const;

    /// The pages of the dashboard's screens and the console's actions, as every feature's
    /// module registered them.
    const ScreenOpener &screens() const { return _screens; }

private:
    QWidget *gate() const;

    /// What every page works with, built here once.
    const SessionContext _session;
    ScreenOpener _screens;
    RoutingProfileStream _profiles;
    AccountsModule _accounts;
    BusinessModule _business;
    CustomerModule _customer;
    ConnectedCareModule _connectedCare;
    AppRouting _routing;
};

/// Registers every feature's pages on `screens`, built over `session`: the program's one list
/// of feature modules. `announcements` as AppShell takes it; `screens` must outlive every page.
void registerProgramScreens(ScreenOpener &screens, const SessionContext &session,
                            QueueSessionFactory announcements = {});

} // namespace parvelo
