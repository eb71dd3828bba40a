#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "issueCounterToken" {businessId, date, idempotencyKey, visitorBooking, tokenData,
/// expectedPatientAddress?}: allocates the next number of the business's day queue (today's
/// or tomorrow's), writes the token with its bill, and replies {tokenNumber, data: the token
/// as written}. The host replays the stored reply for a retry under the same key, once the
/// caller is authorised for the business again.
QCoro::Task<ValueMap> issueCounterToken(ActionRequest request);

void addIssueCounterToken(ActionRegistry &registry);

} // namespace parvelo
