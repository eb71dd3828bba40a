/*
 * Builds the customer home from the module's stored deps, and registers the claim button that
 * staff pages embed beside a token. The home comes straight from the module, while the button is
 * made through the opener when a page asks for it.
 */
#include "app/modules/customer_module.h"

#include "models/shell/page_request.h"
#include "platform/auth/auth_client.h"
#include "ui/customer/claim/booking_claim_button.h"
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

void registerCustomerPages(ScreenOpener &screens, const SessionContext &session)
{
    // The builder outlives this call, so it keeps the auth client's address and its own copy of
    // the secure action instead of a reference to `session`.
    AuthClient *auth = &session.auth;
    SecureActionCall call = session.secureAction;
    // Only a part of the page that asks: the console's card and the token receipt place it
    // under their own buttons.
    screens.add(ConsolePage::CustomerAppClaim,
                [auth, call](const PageRequest &request) -> QWidget * {
                    const auto *token = request.argument<ConsoleToken>();
                    // A token alone is not enough: a request that is not embedded gets null too.
                    if (!request.scope.embedded || !token)
                        return nullptr;
                    return new BookingClaimButton(*auth, call, token->address.day().id(),
                                                  token->address.tokenId());
                });
}

} // namespace parvelo
