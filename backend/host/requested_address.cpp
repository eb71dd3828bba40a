/*
 * Turns a request payload into a queue day or token address, or refuses with the caller's text
 * when the payload does not parse.
 */
#include "backend/host/requested_address.h"

#include "backend/host/action_error.h"

namespace parvelo {

QueueDay requestedDay(const ValueMap &payload, ActionErrorCode code, const QString &refusal)
{
    std::optional<QueueDay> day = QueueDay::fromPayload(payload);
    if (!day)
        refuse(code, refusal);
    // The dereference relies on refuse() throwing.
    return std::move(*day);
}

TokenAddress requestedToken(const ValueMap &payload, const QString &refusal)
{
    std::optional<TokenAddress> address = TokenAddress::fromPayload(payload);
    if (!address)
        refuse(ActionErrorCode::InvalidArgument, refusal);
    return std::move(*address);
}

} // namespace parvelo
