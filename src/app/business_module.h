#pragma once

#include "services/shell/session_context.h"
#include "ui/queue/live_queue_screen.h"

#include <memory>

class QWidget;

namespace parvelo {

class BusinessDashboard;
class FirestoreBusinessAccessStore;

/// The business feature's pages: the home of owner and staff accounts.
class BusinessModule final
{
public:
    /// Everything here must outlive the module and every page it builds.
    struct Deps
    {
        SessionContext session;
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
