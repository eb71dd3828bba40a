/*
 * Assembles the complete action registry by passing one local object through nine registrars, one
 * for each group of actions, and returning it by value.
 */
#include "backend/actions/back_end_actions.h"

#include "backend/actions/accounts/accounts_actions.h"
#include "backend/actions/business/business_actions.h"
#include "backend/actions/consultation/consultation_actions.h"
#include "backend/actions/customer/customer_actions.h"
#include "backend/actions/diagnostics/diagnostics_actions.h"
#include "backend/actions/payments/payments_actions.h"
#include "backend/actions/queue/queue_actions.h"
#include "backend/actions/reports/reports_actions.h"
#include "backend/actions/visitors/visitors_actions.h"

namespace parvelo {

ActionRegistry backEndActions()
{
    // A new group needs its own include and a call below; without the call its actions are absent
    // from the registry returned.
    ActionRegistry registry;
    addAccountsActions(registry);
    addBusinessActions(registry);
    addQueueActions(registry);
    addPaymentsActions(registry);
    addConsultationActions(registry);
    addReportsActions(registry);
    addDiagnosticsActions(registry);
    addCustomerActions(registry);
    addVisitorsActions(registry);
    return registry;
}

} // namespace parvelo
