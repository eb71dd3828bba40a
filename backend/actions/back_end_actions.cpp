#include "backend/actions/back_end_actions.h"

#include "backend/actions/bootstrap_profile.h"
#include "backend/actions/issue_counter_token.h"

namespace parvelo {

ActionRegistry backEndActions()
{
    ActionRegistry registry;
    addBootstrapProfile(registry);
    addIssueCounterToken(registry);
    return registry;
}

} // namespace parvelo
