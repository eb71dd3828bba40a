#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "admitCustomerBooking" {"businessId", "queueId", "tokenId"}: see reviewCustomerBooking.
QCoro::Task<ValueMap> admitCustomerBooking(ActionRequest request);

void addAdmitCustomerBooking(ActionRegistry &registry);

} // namespace parvelo
