/*
 * Builds day ranges and writes them as text. Each factory checks its dates before it calls the
 * private constructor, so a period made here holds at least one day.
 */
#include "models/reports/report_period.h"

#include "models/business/business_clock.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString &emptyPeriodMessage()
{
    static const QString text = u"The report period must contain at least one day."_s;
    return text;
}

} // namespace

ReportPeriod ReportPeriod::day(QDate day)
{
    if (!day.isValid())
        throw ArgumentError(emptyPeriodMessage());
    return ReportPeriod(day, day.addDays(1));
}

ReportPeriod ReportPeriod::month(QDate anyDay)
{
    if (!anyDay.isValid())
        throw ArgumentError(emptyPeriodMessage());
    // Going back to the first before adding a month gives exact bounds: 31 January becomes 1
    // January to 1 February, while adding a month to the 31st would land on the last day of
    // February.
    const QDate first(anyDay.year(), anyDay.month(), 1);
    return ReportPeriod(first, first.addMonths(1));
}

ReportPeriod ReportPeriod::range(QDate start, QDate end)
{
    if (!start.isValid() || !end.isValid() || end <= start)
        throw ArgumentError(emptyPeriodMessage());
    return ReportPeriod(start, end);
}

QDate ReportPeriod::_calendarDay(Timestamp instant)
{
    return instant.date();
}

qint64 ReportPeriod::dayCount() const
{
    return _start.daysTo(_end);
}

QString ReportPeriod::key() const
{
    if (isSingleDay())
        return queueDateKey(_start);
    // Names the last day included, not the stored end: 1 March up to 8 March gives
    // "2024-03-01_2024-03-07".
    return queueDateKey(_start) + u'_' + queueDateKey(lastDay());
}

QString ReportPeriod::label() const
{
    if (isSingleDay())
        return queueDateKey(_start);
    return queueDateKey(_start) + u" to "_s + queueDateKey(lastDay());
}

} // namespace parvelo
