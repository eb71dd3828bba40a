#include "backend/actions/customer/customer_actions.h"

#include "backend/actions/customer/book.h"
#include "backend/actions/customer/get_booking_details.h"
#include "backend/actions/customer/my_bookings.h"

namespace parvelo {

void addCustomerActions(ActionRegistry &registry)
{
    addBook(registry);
    addMyBookings(registry);
    addGetBookingDetails(registry);
}

} // namespace parvelo
