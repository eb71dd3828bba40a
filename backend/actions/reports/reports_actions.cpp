/*
 * Adds the reports' single action, the business summary, to the registry.
 */
#include "backend/actions/reports/reports_actions.h"

#include "backend/actions/reports/business_summary.h"

namespace parvelo {

void addReportsActions(ActionRegistry &registry)
{
    addBusinessSummary(registry);
}

} // namespace parvelo
