#include "backend/actions/back_end_actions.h"

#include "backend/actions/bootstrap_profile.h"

namespace parvelo {

ActionRegistry backEndActions()
{
    ActionRegistry registry;
    addBootstrapProfile(registry);
    return registry;
}

} // namespace parvelo
