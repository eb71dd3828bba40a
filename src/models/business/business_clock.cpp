/*
 * Moves between real instants and India calendar days by adding or subtracting one fixed offset,
 * and writes and reads the text keys of such days.
 */
#include "models/business/business_clock.h"

namespace parvelo {

namespace {

QString padded(int number, int width)
{
    return QString::number(number).rightJustified(width, u'0');
}

} // namespace

QString queueDateKey(QDate date)
{
    return padded(date.year(), 4) + u'-' + padded(date.month(), 2) + u'-' + padded(date.day(), 2);
}

std::optional<QDate> parseQueueDateKey(QStringView key)
{
    // This check also keeps the fixed slices below within the text.
    if (key.size() != 10 || key[4] != u'-' || key[7] != u'-')
        return std::nullopt;
    // toInt() gives 0 for unreadable digits, and a zero year, month or day makes the date invalid.
    const QDate date(key.first(4).toInt(), key.sliced(5, 2).toInt(), key.sliced(8, 2).toInt());
    // The round trip refuses what the field reads let through ("+1", " 1") and rolled-over days.
    if (!date.isValid() || queueDateKey(date) != key)
        return std::nullopt;
    return date;
}

Timestamp businessLocalTime(Timestamp instant)
{
    return instant + kBusinessUtcOffset;
}

QDate businessDate(Timestamp instant, int daysFromToday)
{
    // For example, 19:00 UTC on 31 December is 00:30 on 1 January in India.
    return businessLocalTime(instant).date().addDays(daysFromToday);
}

std::chrono::microseconds untilNextBusinessDate(Timestamp instant)
{
    const Timestamp local = businessLocalTime(instant);
    return Timestamp::fromDate(local.date().addDays(1)) - local;
}

Timestamp businessDayStart(QDate date)
{
    // The day 2026-01-05 begins at 18:30 UTC on 2026-01-04.
    return Timestamp::fromDate(date) - kBusinessUtcOffset;
}

} // namespace parvelo
