/*
 * Rejects a booking by passing `false` to the review shared with other actions, and registers
 * without options, so no idempotency key field is named for it.
 */
#include "backend/actions/queue/reject_customer_booking.h"

#include "backend/actions/queue/customer_booking_review.h"

namespace parvelo {

QCoro::Task<ValueMap> rejectCustomerBooking(ActionRequest request)
{
    return reviewCustomerBooking(std::move(request), false);
}

void addRejectCustomerBooking(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, QStringLiteral("rejectCustomerBooking"),
                 [](ActionRequest request) { return rejectCustomerBooking(std::move(request)); });
}

} // namespace parvelo
