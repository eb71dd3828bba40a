#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "rejectCustomerBooking" {"businessId", "queueId", "tokenId"}: see reviewCustomerBooking.
QCoro::Task<ValueMap> rejectCustomerBooking(ActionRequest request);

void addRejectCustomerBooking(ActionRegistry &registry);

} // namespace parvelo
