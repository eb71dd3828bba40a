/*
 * Binds the admitting half of the booking review to its own action name. The access check, the
 * decision and the token write happen in reviewCustomerBooking, called with `admit` true.
 */
#include "backend/actions/queue/admit_customer_booking.h"

#include "backend/actions/queue/customer_booking_review.h"

namespace parvelo {

QCoro::Task<ValueMap> admitCustomerBooking(ActionRequest request)
{
    return reviewCustomerBooking(std::move(request), true);
}

void addAdmitCustomerBooking(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, QStringLiteral("admitCustomerBooking"),
                 [](ActionRequest request) { return admitCustomerBooking(std::move(request)); });
}

} // namespace parvelo
