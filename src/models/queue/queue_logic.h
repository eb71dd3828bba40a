#pragma once

#include "platform/value.h"

#include <QDate>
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

/// The `status` texts of a day queue document; an absent status means active.
namespace QueueStatus {
inline constexpr QStringView active = u"active";
inline constexpr QStringView paused = u"paused";
inline constexpr QStringView scheduled = u"scheduled";
inline constexpr QStringView closed = u"closed";
} // namespace QueueStatus

/// "yyyy-MM-dd" of the date's own calendar fields: the day part of queue ids.
QString queueDateKey(QDate date);

/// The day a stored date key names; none unless the text is exactly queueDateKey() of a real
/// day, so 2024-02-30, 2026-1-05 and padded or signed fields are all refused.
std::optional<QDate> parseQueueDateKey(QStringView key);

/// The token's `tokenNumber` when it is a finite, whole number above 0 (7 and 7.0 both give
/// 7); none for anything else, including texts and doubles beyond the 64-bit range.
std::optional<qint64> tokenNumberOf(const Value &token);

/// Exactly ten ASCII digits once surrounding white space is trimmed.
bool isValidPhone(QStringView text);

/// Online bookings are never VIP or emergency, whatever their flags say.
bool tokenIsVip(const Value &token);
bool tokenIsEmergency(const Value &token);

/// Negative, 0 or positive: emergency before VIP before the rest, then the lower number;
/// a token without a valid number sorts after every numbered one.
int compareWaitingTokens(const Value &a, const Value &b);

/// The waiting tokens other than the one being served, in calling order; tokens that compare
/// equal keep their input order.
ValueList waitingTokens(const ValueList &tokens, qint64 currentToken);
qsizetype waitingTokenCount(const ValueList &tokens, qint64 currentToken);

/// The first waiting token, in input order, whose number is `currentToken`; none when
/// `currentToken` is below 1.
std::optional<Value> currentWaitingToken(const ValueList &tokens, qint64 currentToken);

/// The business details that opening a day queue copies from the profile `users/{businessId}`,
/// in writing order: `businessId`, `date`, `state`, `district`, `tehsil`, `category` ("Other"
/// when absent or null), `businessName` ("Clinic"), `address`, and `timings` only when the
/// profile holds a map. Values are copied as stored.
ValueMap queueMetadata(const QString &businessId, const QString &dateKey, const Value &profile);

} // namespace parvelo
