#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "book" {businessId, date, customerName, customerPhone, gender, address, age?,
/// idempotencyKey}: a signed-in customer's request for a token of a business's day queue
/// (today's or tomorrow's). Issues the next number as a token that waits in
/// "pending_approval" for the business to admit or reject it, writes the customer's copy of
/// it in the same commit, and replies {queueId, businessId, businessName, queueDate,
/// tokenNumber}. The same key with the same request gives the stored reply again.
QCoro::Task<ValueMap> book(ActionRequest request);

void addBook(ActionRegistry &registry);

} // namespace parvelo
