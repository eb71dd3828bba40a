#include "app/modules/connected_care_module.h"

#include "ui/shell/legacy_provider_upgrade.h"
#include "ui/shell/role_home_page.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

ConnectedCareModule::ConnectedCareModule(Deps deps)
    : _deps(std::move(deps))
{ }

// PLACEHOLDERS until the connected-care workspace lands.
QWidget *ConnectedCareModule::pharmacyHome() const
{
    return new LegacyProviderUpgrade(
        false, _deps.session.secureAction,
        new RoleHomePage(QStringLiteral("Pharmacy"), _deps.session.signOut));
}

QWidget *ConnectedCareModule::pathologyHome() const
{
    return new LegacyProviderUpgrade(
        true, _deps.session.secureAction,
        new RoleHomePage(QStringLiteral("Pathology"), _deps.session.signOut));
}

void registerConnectedCarePages(ScreenOpener &screens)
{
    // PLACEHOLDER until the connected-care workspace lands.
    screens.add(DashboardScreen::ConnectedCare, ScreenOpener::unbuiltScreen());
}

} // namespace parvelo
