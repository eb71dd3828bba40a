#pragma once

#include "models/api/action_error_codes.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_address.h"
#include "platform/value.h"

#include <QString>

namespace parvelo {

/// The day queue a request names by "businessId" and "date", as QueueDay::toPayload() writes
/// them. Refuses with ActionError `code` and `refusal` for anything else.
QueueDay requestedDay(const ValueMap &payload, ActionErrorCode code, const QString &refusal);

/// The token a request names by "businessId", "queueId" and "tokenId", as
/// TokenAddress::toPayload() writes them: the ids become a document path, so each must be
/// exactly what the client sends. Refuses "invalid-argument" with `refusal` for anything else.
TokenAddress requestedToken(const ValueMap &payload, const QString &refusal);

} // namespace parvelo
