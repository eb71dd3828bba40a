/*
 * Names one token by its parsed day queue and its number, and turns that pair into the ids, path
 * and payload used elsewhere. The two factories check their input before they hand it to the plain
 * constructor. The text forms are built on demand from the two members, so they cannot disagree
 * with them.
 */
#include "models/queue/token_address.h"

#include "models/api/json_integer.h"
#include "models/business/business_access.h"
#include "models/queue/token_schema.h"

namespace parvelo {

// Checks nothing itself, so input that has not been verified goes through of() or fromPayload().
TokenAddress::TokenAddress(QueueDay day, qint64 number)
    : _day(std::move(day))
    , _number(number)
{ }

std::optional<TokenAddress> TokenAddress::of(const QString &businessId, const QString &queueId,
                                             qint64 number)
{
    std::optional<QueueDay> day = QueueDay::fromId(queueId);
    if (!day || day->businessId() != businessId || number < 1 || number > kMaxJsonInteger)
        return std::nullopt;
    return TokenAddress(std::move(*day), number);
}

std::optional<TokenAddress> TokenAddress::fromPayload(const ValueMap &payload)
{
    const Value &business = payload.value(u"businessId");
    const Value &queue = payload.value(u"queueId");
    const Value &token = payload.value(u"tokenId");
    // The types are settled before text() is read: a tokenId sent as the number 7 is refused, the
    // text "7" goes on to parseTokenId().
    if (!isValidBusinessId(business) || !queue.isText() || !token.isText())
        return std::nullopt;
    std::optional<QueueDay> day = QueueDay::fromId(queue.text());
    const std::optional<qint64> number = TokenSchema::parseTokenId(token.text());
    if (!day || day->businessId() != business.text() || !number)
        return std::nullopt;
    return TokenAddress(std::move(*day), *number);
}

QString TokenAddress::idOf(const QString &queueId, qint64 number)
{
    return queueId + u'_' + TokenSchema::tokenId(number);
}

QString TokenAddress::tokenId() const
{
    return TokenSchema::tokenId(_number);
}

QString TokenAddress::id() const
{
    return idOf(_day.id(), _number);
}

QString TokenAddress::path() const
{
    return TokenSchema::path(_day.id(), _number);
}

ValueMap TokenAddress::toPayload() const
{
    return {{QStringLiteral("businessId"), _day.businessId()},
            {QStringLiteral("queueId"), _day.id()},
            {QStringLiteral("tokenId"), tokenId()}};
}

} // namespace parvelo
