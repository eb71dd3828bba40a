/*
 * Hands the registry on so that the politician-visit action gets added to it.
 */
#include "backend/actions/visitors/visitors_actions.h"

#include "backend/actions/visitors/register_politician_visit.h"

namespace parvelo {

void addVisitorsActions(ActionRegistry &registry)
{
    addRegisterPoliticianVisit(registry);
}

} // namespace parvelo
