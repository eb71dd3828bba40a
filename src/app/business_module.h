#pragma once

#include "models/shell/app_capabilities.h"
#include "services/api/secure_api.h"
#include "ui/queue/live_queue_screen.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace parvelo {

class AppNotifications;
class AuthClient;
class BusinessDashboard;
class Clock;
class Firestore;
class FirestoreBusinessAccessStore;
class PrivateDraftStore;
class TimerFactory;
class UrlOpener;

/// The business feature's pages: the home of owner and staff accounts.
class BusinessModule final
{
public:
    /// Everything here must outlive the module and every page it builds.
    struct Deps
    {
        AuthClient &auth;
        Firestore &firestore;
        TimerFactory &timers;
        const Clock &clock;
        /// SecureApi::call in the program.
        SecureActionCall secureAction;
        UrlOpener &urlOpener;
        AppNotifications &notifications;
        /// The application's one sign-out.
        std::function<QCoro::Task<>()> signOut;
        AppCapabilities capabilities;
        PrivateDraftStore &drafts;
        /// The live queue's announcement sessions; none gives the speech service's and the
        /// sound device's.
        QueueSessionFactory announcements = {};
    };

    explicit BusinessModule(Deps deps);
    ~BusinessModule();

    /// The business route: the business dashboard of the signed-in owner or staff member; the
    /// caller takes ownership.
    QWidget *home() const;

private:
    // One access store for every business route, as the routes come and go with sign-ins.
    std::shared_ptr<FirestoreBusinessAccessStore> _accessStore;
    std::unique_ptr<BusinessDashboard> _dashboard;
};

} // namespace parvelo
