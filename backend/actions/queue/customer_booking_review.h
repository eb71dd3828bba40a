#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// The staff decision on a customer's online booking that waits as "pending_approval":
/// admission puts the token in the queue under its number ("waiting"); rejection cancels it
/// and marks it "rejected". Asking again for the decision already made succeeds again; the
/// other one is refused. Replies {"tokenId", "status"}.
QCoro::Task<ValueMap> reviewCustomerBooking(ActionRequest request, bool admit);

} // namespace parvelo
