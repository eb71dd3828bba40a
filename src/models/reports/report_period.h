#pragma once

#include "platform/value.h"

#include <QDate>
#include <QString>

namespace parvelo {

/// A half-open range of business days: from `start` up to, not including, `end`. Days are the
/// India calendar days that queue ids name; no time zone is ever applied to them here.
class ReportPeriod final
{
public:
    /// The one day `day`. An invalid date is an ArgumentError.
    static ReportPeriod day(QDate day);
    /// The month that holds `anyDay`: its first day to the first day of the next month.
    static ReportPeriod month(QDate anyDay);
    /// From `start` up to `end` (exclusive). ArgumentError "The report period must contain at
    /// least one day." unless `end` is after `start`. No upper bound: the source has its own.
    static ReportPeriod range(QDate start, QDate end);

    /// The calendar day that an instant itself shows (its UTC fields, no zone conversion).
    static QDate _calendarDay(Timestamp instant);

    QDate start() const { return _start; }
    /// The day after the last day.
    QDate end() const { return _end; }
    qint64 dayCount() const;
    bool isSingleDay() const { return dayCount() == 1; }
    QDate lastDay() const { return _end.addDays(-1); }

    /// "yyyy-MM-dd" of a single day, else "{first}_{last}": how a screen checks that a loaded
    /// report is the one it asked for.
    QString key() const;
    /// "yyyy-MM-dd" of a single day, else "{first} to {last}".
    QString label() const;

    friend bool operator==(const ReportPeriod &, const ReportPeriod &) = default;

private:
    ReportPeriod(QDate start, QDate end)
        : _start(start)
        , _end(end)
    { }

    QDate _start;
    QDate _end;
};

} // namespace parvelo
