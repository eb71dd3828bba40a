#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "myBookings" {pageSize, cursor?}: one page of the signed-in customer's bookings, newest
/// business day first, then the higher token number, from the customer's copies. Replies
/// {bookings: receipt maps, nextCursor: text, or null on the last page}. Writes nothing.
QCoro::Task<ValueMap> myBookings(ActionRequest request);

void addMyBookings(ActionRegistry &registry);

} // namespace parvelo
