/*
 * Builds the dashboard page of the signed-in user by handing the access gate its store, a builder
 * for the business home and the actions of the access pages. The home's builder holds its own copy
 * of the deps, so it does not depend on this object.
 */
#include "ui/business/home/business_dashboard.h"

#include "services/business/admin_notice_service.h"
#include "ui/business/access/business_access_actions.h"
#include "ui/business/access/business_route.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

BusinessDashboard::BusinessDashboard(BusinessHomeDeps deps,
                                     std::shared_ptr<FirestoreBusinessAccessStore> accessStore)
    : _deps(std::move(deps))
    , _accessStore(std::move(accessStore))
{ }

QWidget *BusinessDashboard::build() const
{
    return makeBusinessRoute(
        _deps.session.auth, _accessStore, _deps.session.timers,
        [deps = _deps](BusinessAccessController &controller) {
            return new BusinessHome(deps, controller, false);
        },
        _accessActions());
}

BusinessAccessActions BusinessDashboard::_accessActions() const
{
    // The access pages come before the opener in the feature order: they take the owner's
    // account page as a builder.
    return businessAccessActions(
        AdminNoticeService(_deps.session.firestore, _deps.session.timers), _deps.session.urlOpener,
        _deps.session.signOut, [screens = &_deps.screens] {
            // The address taken is that of the opener behind the reference, so this callback needs
            // the opener to live on, not this dashboard.
            return screens->page({.page = DashboardScreen::AccountSecurity});
        });
}

} // namespace parvelo
