/*
 * Passes the registry on to addRegisterBusiness, which registers the business action.
 */
#include "backend/actions/business/business_actions.h"

#include "backend/actions/business/register_business.h"

namespace parvelo {

void addBusinessActions(ActionRegistry &registry)
{
    addRegisterBusiness(registry);
}

} // namespace parvelo
