/*
 * Passes the registry on to addBootstrapProfile, which registers the single action here.
 */
#include "backend/actions/accounts/accounts_actions.h"

#include "backend/actions/accounts/bootstrap_profile.h"

namespace parvelo {

void addAccountsActions(ActionRegistry &registry)
{
    addBootstrapProfile(registry);
}

} // namespace parvelo
