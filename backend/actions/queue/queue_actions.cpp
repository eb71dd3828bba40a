/*
 * Gathers the queue's three registrations in one call, so a new queue action must be added here to
 * reach the registry.
 */
#include "backend/actions/queue/queue_actions.h"

#include "backend/actions/queue/admit_customer_booking.h"
#include "backend/actions/queue/issue_counter_token.h"
#include "backend/actions/queue/reject_customer_booking.h"

namespace parvelo {

void addQueueActions(ActionRegistry &registry)
{
    addIssueCounterToken(registry);
    addAdmitCustomerBooking(registry);
    addRejectCustomerBooking(registry);
}

} // namespace parvelo
