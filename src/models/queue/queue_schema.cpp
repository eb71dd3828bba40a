/*
 * Builds and takes apart the ids and paths of day queues, and reads their counters. Building an id
 * checks nothing, while `parseQueueId` validates both parts.
 */
#include "models/queue/queue_schema.h"

#include "models/api/json_integer.h"
#include "models/business/business_access.h"
#include "models/business/business_clock.h"

namespace parvelo {

namespace QueueSchema {

QString queueId(const QString &businessId, QDate date)
{
    return queueIdOf(businessId, queueDateKey(date));
}

QString queueIdOf(const QString &businessId, QStringView dateKey)
{
    QString id = businessId + u'_';
    return id.append(dateKey);
}

std::optional<QString> dateKeyOf(const QString &queueId, const QString &businessId)
{
    // The length is tested first, so that `at` never reads past the end when the id equals the
    // business id.
    if (queueId.size() <= businessId.size() || !queueId.startsWith(businessId)
        || queueId.at(businessId.size()) != u'_')
        return std::nullopt;
    return queueId.mid(businessId.size() + 1);
}

std::optional<QueueIdParts> parseQueueId(const QString &queueId)
{
    constexpr qsizetype kDateKeyLength = 10;
    // Counting from the end keeps underscores in the business id intact: "shop_1_" plus ten
    // characters has length 17, so the separator is at 6.
    const qsizetype separator = queueId.size() - kDateKeyLength - 1;
    if (separator < 1 || queueId.at(separator) != u'_')
        return std::nullopt;
    QueueIdParts parts {queueId.left(separator), queueId.mid(separator + 1)};
    if (!isValidBusinessId(Value(parts.businessId)) || !parseQueueDateKey(parts.dateKey))
        return std::nullopt;
    return parts;
}

QString path(const QString &queueId)
{
    return collection.toString() + u'/' + queueId;
}

std::optional<qint64> counterOf(const Value &value)
{
    if (value.isNull())
        return 0;
    return jsonWholeNumber(value);
}

} // namespace QueueSchema

} // namespace parvelo
