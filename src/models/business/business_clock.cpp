#include "models/business/business_clock.h"

namespace parvelo {

Timestamp businessLocalTime(Timestamp instant)
{
    return instant + kBusinessUtcOffset;
}

QDate businessDate(Timestamp instant, int daysFromToday)
{
    return businessLocalTime(instant).date().addDays(daysFromToday);
}

std::chrono::microseconds untilNextBusinessDate(Timestamp instant)
{
    const Timestamp local = businessLocalTime(instant);
    return Timestamp::fromDate(local.date().addDays(1)) - local;
}

Timestamp businessDayStart(QDate date)
{
    return Timestamp::fromDate(date) - kBusinessUtcOffset;
}

} // namespace parvelo
