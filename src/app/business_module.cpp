#include "app/business_module.h"

#include "services/business/business_access_service.h"
#include "ui/business/business_dashboard.h"

namespace parvelo {

BusinessModule::BusinessModule(Deps deps)
    : _accessStore(std::make_shared<FirestoreBusinessAccessStore>(deps.firestore))
    , _dashboard(std::make_unique<BusinessDashboard>(
          BusinessHomeDeps {.auth = deps.auth,
                            .firestore = deps.firestore,
                            .timers = deps.timers,
                            .clock = deps.clock,
                            .secureAction = deps.secureAction,
                            .urlOpener = deps.urlOpener,
                            .notifications = deps.notifications,
                            .signOut = deps.signOut,
                            .capabilities = deps.capabilities,
                            .drafts = deps.drafts,
                            .announcements = deps.announcements},
          _accessStore))
{ }

BusinessModule::~BusinessModule() = default;

QWidget *BusinessModule::home() const
{
    return _dashboard->build();
}

} // namespace parvelo
