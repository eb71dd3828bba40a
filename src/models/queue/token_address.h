#pragma once

#include "models/queue/queue_day.h"
#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// One token of one day queue: how the client names a token to the back end, and how visits
/// and encounters name the token they belong to.
class TokenAddress
{
public:
    TokenAddress(QueueDay day, qint64 number);

    /// Token `number` of the queue `queueId` of `businessId`; none unless the queue id is one
    /// of that business's real days and the number one that TokenSchema::tokenId() writes
    /// for a token the back end accepts (1 to kMaxJsonInteger).
    static std::optional<TokenAddress> of(const QString &businessId, const QString &queueId,
                                          qint64 number);
    /// The token a request names by "businessId", "queueId" and "tokenId" as toPayload() writes
    /// them; none for anything else, since each part becomes part of a document path.
    static std::optional<TokenAddress> fromPayload(const ValueMap &payload);

    /// "{queueId}_{number}", the id of the visit a token became.
    static QString idOf(const QString &queueId, qint64 number);

    const QueueDay &day() const { return _day; }
    qint64 number() const { return _number; }
    /// The decimal number, as the token's document id.
    QString tokenId() const;
    /// "{queueId}_{number}".
    QString id() const;
    /// "daily_queues/{queueId}/tokens/{number}".
    QString path() const;
    /// {"businessId", "queueId", "tokenId"}.
    ValueMap toPayload() const;

    friend bool operator==(const TokenAddress &, const TokenAddress &) = default;

private:
    QueueDay _day;
    qint64 _number = 0;
};

} // namespace parvelo
