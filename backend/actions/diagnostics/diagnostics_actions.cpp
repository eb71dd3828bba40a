/*
 * Passes the caller's registry on to the pathology bill's own registration function.
 */
#include "backend/actions/diagnostics/diagnostics_actions.h"

#include "backend/actions/diagnostics/issue_pathology_bill.h"

namespace parvelo {

void addDiagnosticsActions(ActionRegistry &registry)
{
    addIssuePathologyBill(registry);
}

} // namespace parvelo
