#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "admitCustomerBooking" / "rejectCustomerBooking" {"businessId", "queueId", "tokenId"}: the
/// staff decision on a customer's online booking that waits as "pending_approval". Admission
/// puts the token in the queue under its number ("waiting"); rejection cancels it and marks
/// it "rejected". Asking again for the decision already made succeeds again; the other one is
/// refused. Replies {"tokenId", "status"}.
QCoro::Task<ValueMap> admitCustomerBooking(ActionRequest request);
QCoro::Task<ValueMap> rejectCustomerBooking(ActionRequest request);

void addCustomerBookingAdmission(ActionRegistry &registry);

} // namespace parvelo
