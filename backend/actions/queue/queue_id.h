#pragma once

#include <QString>

#include <optional>

namespace parvelo {

/// The business and day named by a day queue id "{businessId}_{yyyy-MM-dd}".
struct QueueIdParts
{
    QString businessId;
    QString dateKey;
};

/// The parts of a day queue id. Queue ids become document paths, so none unless the business
/// id is a valid one and the day a real date written exactly that way.
std::optional<QueueIdParts> parseQueueId(const QString &queueId);

} // namespace parvelo
