#pragma once

#include "platform/value.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace parvelo {

/// India time has no daylight saving, so a fixed offset is exact and no zone database is
/// needed (the computer's own zone is never consulted).
inline constexpr std::chrono::seconds kBusinessUtcOffset {19800};

/// The India wall-clock fields of `instant`, marked as UTC so that nothing converts them
/// again. Compare such values only with one another, never with real instants.
Timestamp businessLocalTime(Timestamp instant);

/// The India calendar date of `instant`, moved by `daysFromToday` days (month and year
/// carry over, leap days included).
QDate businessDate(Timestamp instant, int daysFromToday = 0);

/// Time from `instant` to the next India midnight: more than zero and at most 24 hours
/// (exactly 24 hours at midnight itself).
std::chrono::microseconds untilNextBusinessDate(Timestamp instant);

/// The instant India's day `date` begins: midnight UTC of that calendar day minus the offset.
/// A visit is stamped with its queue day's start, and the follow-up window counts from the
/// same instant, so both must come from here.
Timestamp businessDayStart(QDate date);

/// "yyyy-MM-dd" of the date's own calendar fields: how stored documents name a business day
/// (the day part of queue ids, a follow-up's anchor, a report's day).
QString queueDateKey(QDate date);

/// The day a stored date key names; none unless the text is exactly queueDateKey() of a real
/// day, so 2024-02-30, 2026-1-05 and padded or signed fields are all refused.
std::optional<QDate> parseQueueDateKey(QStringView key);

} // namespace parvelo
