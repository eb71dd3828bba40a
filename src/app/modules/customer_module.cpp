#include "app/modules/customer_module.h"

#include "ui/customer/customer_dashboard.h"
#include "ui/shell/screen_opener.h"

namespace parvelo {

CustomerModule::CustomerModule(Deps deps)
    : _deps(std::move(deps))
{ }

QWidget *CustomerModule::home() const
{
    return new CustomerDashboard(CustomerScreenDeps {.session = _deps.session,
                                                     .screens = _deps.screens,
                                                     .secureStorage = _deps.secureStorage,
                                                     .receiptsFolder = _deps.receiptsFolder,
                                                     .paySite = _deps.paySite});
}

void registerCustomerPages(ScreenOpener &screens)
{
    // PLACEHOLDER until the customer's app links tokens.
    screens.add(ConsolePage::CustomerAppClaim, ScreenOpener::unbuiltScreen());
}

} // namespace parvelo
