/*
 * Assembles the business side: build() gives the route the access store, a builder for the home
 * page and the actions of the access page. The home builder runs later, once access is allowed,
 * and can run again when the decision changes.
 */
#include "ui/business/business_dashboard.h"

#include "ui/business/business_route.h"
#include "ui/business/dashboard_screens.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

using namespace Qt::StringLiterals;

namespace parvelo {

BusinessDashboard::BusinessDashboard(BusinessHomeDeps deps,
                                     std::shared_ptr<FirestoreBusinessAccessStore> accessStore)
    : _deps(std::move(deps))
    , _accessStore(std::move(accessStore))
{ }

QWidget *BusinessDashboard::build() const
{
    // The builder copies `_deps` and the actions do not capture `this`, so the route can go on
    // making pages after this object is gone.
    return makeBusinessRoute(
        _deps.auth, _accessStore, _deps.timers,
        [deps = _deps](BusinessAccessController &controller) {
            return new BusinessHome(deps, controller, false);
        },
        _accessActions());
}

BusinessAccessActions BusinessDashboard::_accessActions() const
{
    BusinessAccessActions actions;
    actions.signOut = _deps.signOut;
    // PLACEHOLDER: the administrator contact (contactSupport) and the account screen
    actions.contactSupport = [](QWidget *context) {
        if (Navigator *navigator = Navigator::of(context))
            navigator->push(new UnbuiltScreenPage(u"Administrator contact"_s));
    };
    actions.accountSecurityPage = [] {
        return new UnbuiltScreenPage(dashboardScreenName(DashboardScreen::AccountSecurity));
    };
    return actions;
}

} // namespace parvelo
