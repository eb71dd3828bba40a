#include "app/business_module.h"

#include "services/business/business_access_service.h"
#include "ui/business/business_route.h"
#include "ui/shell/role_home_page.h"

namespace parvelo {

BusinessModule::BusinessModule(Deps deps)
    : _deps(std::move(deps))
    , _accessStore(std::make_shared<FirestoreBusinessAccessStore>(_deps.firestore))
{ }

BusinessModule::~BusinessModule() = default;

QWidget *BusinessModule::home() const
{
    BusinessAccessActions actions;
    actions.signOut = _deps.signOut;
    // PLACEHOLDER until the business dashboard lands.
    return makeBusinessRoute(
        _deps.auth, _accessStore, _deps.timers,
        [signOut = _deps.signOut](BusinessAccessController &) {
            return new RoleHomePage(QStringLiteral("Business"), signOut);
        },
        actions);
}

} // namespace parvelo
