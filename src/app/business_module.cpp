/*
 * Builds the business dashboard over one shared access store and asks it for a page on each
 * `home()` call.
 */
#include "app/business_module.h"

#include "services/business/business_access_service.h"
#include "ui/business/business_dashboard.h"

namespace parvelo {

BusinessModule::BusinessModule(Deps deps)
    : _accessStore(std::make_shared<FirestoreBusinessAccessStore>(deps.session.firestore))
    , _dashboard(std::make_unique<BusinessDashboard>(
          BusinessHomeDeps {.session = deps.session, .announcements = deps.announcements},
          _accessStore))
{ }

// Defaulted here, where `BusinessDashboard` is complete, as deleting it through `_dashboard`
// requires.
BusinessModule::~BusinessModule() = default;

QWidget *BusinessModule::home() const
{
    return _dashboard->build();
}

} // namespace parvelo
