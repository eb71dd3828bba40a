#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The `status` texts of a token document.
namespace TokenStatus {
inline constexpr QStringView pendingApproval = u"pending_approval";
inline constexpr QStringView waiting = u"waiting";
inline constexpr QStringView skipped = u"skipped";
inline constexpr QStringView completed = u"completed";
inline constexpr QStringView cancelled = u"cancelled";
} // namespace TokenStatus

/// The token's `tokenNumber` when it is a whole number from 1 to kMaxJsonInteger (7 and 7.0
/// both give 7); none for anything else, including texts and larger numbers.
std::optional<qint64> tokenNumberOf(const Value &token);

/// The tokens of a day queue, `daily_queues/{queueId}/tokens/{n}`: a token's id is its
/// number in decimal.
namespace TokenSchema {

inline constexpr QStringView collection = u"tokens";

namespace Field {
inline constexpr QStringView tokenNumber = u"tokenNumber";
inline constexpr QStringView status = u"status";
} // namespace Field

/// The decimal id of token `number`.
QString tokenId(qint64 number);

/// The number a token id names; none unless it is the exact decimal form of a number from 1
/// to kMaxJsonInteger, so "04", "+4" and "4/x" are all refused.
std::optional<qint64> parseTokenId(QStringView tokenId);

/// "daily_queues/{queueId}/tokens".
QString collectionPath(const QString &queueId);

/// "daily_queues/{queueId}/tokens/{number}".
QString path(const QString &queueId, qint64 number);

} // namespace TokenSchema

} // namespace parvelo
