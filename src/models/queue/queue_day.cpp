/*
 * Converts a business's queue day between its object form, its queue id and its request payload.
 * The static readers give none for input they cannot parse, while the writers derive key, id and
 * path afresh from the two stored fields, so these cannot drift apart.
 */
#include "models/queue/queue_day.h"

#include "models/business/business_access.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"

namespace parvelo {

// Checks neither argument; the static readers do their checks before they come here.
QueueDay::QueueDay(QString businessId, QDate date)
    : _businessId(std::move(businessId))
    , _date(date)
{ }

std::optional<QueueDay> QueueDay::fromId(const QString &queueId)
{
    const std::optional<QueueIdParts> parts = QueueSchema::parseQueueId(queueId);
    if (!parts)
        return std::nullopt;
    // parseQueueId() has checked the key already.
    return QueueDay(parts->businessId, *parseQueueDateKey(parts->dateKey));
}

std::optional<QueueDay> QueueDay::ofBusiness(const QString &queueId, const QString &businessId)
{
    const std::optional<QString> key = QueueSchema::dateKeyOf(queueId, businessId);
    // A foreign id yields no key and a bad key yields no date, so the one test below covers both.
    const std::optional<QDate> date = key ? parseQueueDateKey(*key) : std::nullopt;
    if (!date)
        return std::nullopt;
    return QueueDay(businessId, *date);
}

std::optional<QueueDay> QueueDay::fromPayload(const ValueMap &payload)
{
    const Value &business = payload.value(u"businessId");
    const Value &date = payload.value(u"date");
    // The type is tested before date.text() is parsed, so a date of another type is refused.
    if (!isValidBusinessId(business) || !date.isText())
        return std::nullopt;
    const std::optional<QDate> day = parseQueueDateKey(date.text());
    if (!day)
        return std::nullopt;
    return QueueDay(business.text(), *day);
}

QString QueueDay::key() const
{
    return queueDateKey(_date);
}

QString QueueDay::id() const
{
    return QueueSchema::queueId(_businessId, _date);
}

QString QueueDay::path() const
{
    return QueueSchema::path(id());
}

ValueMap QueueDay::toPayload() const
{
    return {{QStringLiteral("businessId"), _businessId}, {QStringLiteral("date"), key()}};
}

} // namespace parvelo
