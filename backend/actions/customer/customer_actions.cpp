#include "backend/actions/customer/customer_actions.h"

#include "backend/actions/customer/book.h"
#include "backend/actions/customer/claim_booking.h"
#include "backend/actions/customer/get_booking_details.h"
#include "backend/actions/customer/issue_booking_claim.h"
#include "backend/actions/customer/my_bookings.h"

namespace parvelo {

void addCustomerActions(ActionRegistry &registry)
{
    addBook(registry);
    addMyBookings(registry);
    addGetBookingDetails(registry);

    // Counter codes: the staff's code and the customer's claim of it.
    addIssueBookingClaim(registry);
    addClaimBooking(registry);
}

} // namespace parvelo
