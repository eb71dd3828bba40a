#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "getBookingDetails" {queueId, tokenId}: what the clinic shares with the customer about one
/// token the caller holds (its `customerUid`), once the booking's mobile is proven by a kept
/// proof or by this request's own sign-in. Replies the answer CustomerBookingDetails reads;
/// refuses "not-found" for a token the caller does not hold and "phone-verification-required"
/// without a proof. Writes nothing.
QCoro::Task<ValueMap> getBookingDetails(ActionRequest request);

void addGetBookingDetails(ActionRegistry &registry);

} // namespace parvelo
