#include "app/modules/connected_care_module.h"

#include "app/modules/diagnostics_module.h"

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
    return new LegacyProviderUpgrade(true, _deps.session.secureAction,
                                     newPathologyScreen(_deps.session, _deps.screens));
}

void registerConnectedCarePages(ScreenOpener &screens, const SessionContext &session)
{
    // PLACEHOLDER until the connected-care workspace lands: a medical store's workspace is not
    // built yet; a laboratory's is the lab home.
    const ScreenOpener *opener = &screens;
    const ScreenOpener::PageBuilder unbuilt = ScreenOpener::unbuiltScreen();
    screens.add(DashboardScreen::ConnectedCare,
                [session, opener, unbuilt](const PageRequest &request) -> QWidget * {
                    if (request.scope.embedded && request.scope.category != u"Medical")
                        return newPathologyScreen(session, *opener);
                    return unbuilt(request);
                });
}

} // namespace parvelo
