#include "app/customer_module.h"

#include "ui/shell/role_home_page.h"

namespace parvelo {

CustomerModule::CustomerModule(Deps deps)
    : _deps(std::move(deps))
{ }

QWidget *CustomerModule::home() const
{
    // PLACEHOLDER until the customer dashboard lands.
    return new RoleHomePage(QStringLiteral("Customer"), _deps.session.signOut);
}

} // namespace parvelo
