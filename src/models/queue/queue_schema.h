#pragma once

#include "platform/value.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The `status` texts of a day queue document; an absent status means active.
namespace QueueStatus {
inline constexpr QStringView active = u"active";
inline constexpr QStringView paused = u"paused";
inline constexpr QStringView scheduled = u"scheduled";
inline constexpr QStringView closed = u"closed";
} // namespace QueueStatus

/// The business and day named by a day queue id "{businessId}_{yyyy-MM-dd}".
struct QueueIdParts
{
    QString businessId;
    QString dateKey;
};

/// The day queues `daily_queues/{businessId}_{yyyy-MM-dd}`, as the client and the back end
/// both address and read them.
namespace QueueSchema {

inline constexpr QStringView collection = u"daily_queues";

/// The fields that the client, the actions and the mirrors all read.
namespace Field {
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView date = u"date";
inline constexpr QStringView status = u"status";
inline constexpr QStringView currentToken = u"currentToken";
inline constexpr QStringView totalIssued = u"totalIssued";
inline constexpr QStringView completedTokens = u"completedTokens";
inline constexpr QStringView transitionRevision = u"transitionRevision";
inline constexpr QStringView state = u"state";
inline constexpr QStringView district = u"district";
inline constexpr QStringView tehsil = u"tehsil";
inline constexpr QStringView category = u"category";
inline constexpr QStringView businessName = u"businessName";
inline constexpr QStringView address = u"address";
inline constexpr QStringView timings = u"timings";
} // namespace Field

/// businessId + "_" + queueDateKey(date).
QString queueId(const QString &businessId, QDate date);

/// businessId + "_" + dateKey, the key as a token stores it and unchecked: the readers of the
/// id refuse one whose day is not real.
QString queueIdOf(const QString &businessId, QStringView dateKey);

/// The text after "{businessId}_" in a queue id, unchecked; none when the id is not one of
/// `businessId`'s.
std::optional<QString> dateKeyOf(const QString &queueId, const QString &businessId);

/// The parts of a day queue id. Queue ids become document paths, so none unless the business
/// id is a valid one and the day a real date written exactly that way.
std::optional<QueueIdParts> parseQueueId(const QString &queueId);

/// "daily_queues/{queueId}".
QString path(const QString &queueId);

/// A counter (`currentToken`, `totalIssued`, `completedTokens`, `transitionRevision`): 0 when
/// absent or null, else a whole number up to kMaxJsonInteger; none for anything else.
std::optional<qint64> counterOf(const Value &value);

/// The refusals that the client and the back end both give for a queue document.
inline const QString counterInvalidMessage
    = QStringLiteral("The queue counter is invalid. Please contact the clinic.");
inline const QString inconsistentMessage
    = QStringLiteral("The queue date or business is inconsistent. Please contact the clinic.");

} // namespace QueueSchema

} // namespace parvelo
