#include "app/modules/customer_module.h"

#include "ui/shell/role_home_page.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

CustomerModule::CustomerModule(Deps deps)
    : _deps(std::move(deps))
{ }

QWidget *CustomerModule::home() const
{
    // PLACEHOLDER until the customer dashboard lands.
    return new RoleHomePage(QStringLiteral("Customer"), _deps.session.signOut);
}

void registerCustomerPages(ScreenOpener &screens)
{
    // PLACEHOLDER until the customer's app links tokens.
    screens.add(ConsolePage::CustomerAppClaim, ScreenOpener::unbuiltScreen());
}

} // namespace parvelo
