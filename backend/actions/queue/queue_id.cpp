/*
 * Splits a queue id from its right end, where the date key has a fixed length.
 */
#include "backend/actions/queue/queue_id.h"

#include "models/business/business_access.h"
#include "models/queue/queue_logic.h"
#include "platform/value.h"

namespace parvelo {

std::optional<QueueIdParts> parseQueueId(const QString &queueId)
{
    constexpr qsizetype kDateKeyLength = 10;
    // "biz_2025-03-04" has 14 characters, so 14 - 10 - 1 = 3 is the underscore; below 1 no
    // business id is left.
    const qsizetype separator = queueId.size() - kDateKeyLength - 1;
    if (separator < 1 || queueId.at(separator) != u'_')
        return std::nullopt;
    QueueIdParts parts {queueId.left(separator), queueId.mid(separator + 1)};
    if (!isValidBusinessId(Value(parts.businessId)) || !parseQueueDateKey(parts.dateKey))
        return std::nullopt;
    return parts;
}

} // namespace parvelo
