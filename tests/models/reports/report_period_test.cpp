#include "models/reports/report_period.h"

#include "platform/errors.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::report_period_test {
namespace {

using test::thrownMessage;

constexpr const char *kEmpty = "The report period must contain at least one day.";

TEST(ReportPeriodTest, DaysMonthsAndRangesGiveTheirDaysAndKeys)
{
    const struct
    {
        const char *name;
        ReportPeriod period;
        QDate start;
        QDate end;
        qint64 days;
        QString key;
        QString label;
    } cases[] = {
        {"single day", ReportPeriod::day(QDate(2025, 3, 31)), QDate(2025, 3, 31), QDate(2025, 4, 1),
         1, u"2025-03-31"_s, u"2025-03-31"_s},
        {"December into the next year", ReportPeriod::month(QDate(2024, 12, 17)),
         QDate(2024, 12, 1), QDate(2025, 1, 1), 31, u"2024-12-01_2024-12-31"_s,
         u"2024-12-01 to 2024-12-31"_s},
        {"leap February", ReportPeriod::month(QDate(2024, 2, 29)), QDate(2024, 2, 1),
         QDate(2024, 3, 1), 29, u"2024-02-01_2024-02-29"_s, u"2024-02-01 to 2024-02-29"_s},
        {"range over a month end", ReportPeriod::range(QDate(2025, 1, 30), QDate(2025, 2, 2)),
         QDate(2025, 1, 30), QDate(2025, 2, 2), 3, u"2025-01-30_2025-02-01"_s,
         u"2025-01-30 to 2025-02-01"_s},
        {"range of one day is a single day",
         ReportPeriod::range(QDate(2025, 3, 31), QDate(2025, 4, 1)), QDate(2025, 3, 31),
         QDate(2025, 4, 1), 1, u"2025-03-31"_s, u"2025-03-31"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.period.start(), c.start);
        EXPECT_EQ(c.period.end(), c.end);
        EXPECT_EQ(c.period.dayCount(), c.days);
        EXPECT_EQ(c.period.isSingleDay(), c.days == 1);
        EXPECT_EQ(c.period.lastDay(), c.end.addDays(-1));
        EXPECT_EQ(c.period.key(), c.key);
        EXPECT_EQ(c.period.label(), c.label);
    }
}

TEST(ReportPeriodTest, RefusesPeriodsWithoutADay)
{
    const QDate day(2025, 3, 31);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { ReportPeriod::range(day, day); }), kEmpty);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { ReportPeriod::range(day, day.addDays(-1)); }),
              kEmpty);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { ReportPeriod::range(QDate(), day); }), kEmpty);
    EXPECT_EQ(thrownMessage<ArgumentError>([] { ReportPeriod::day(QDate()); }), kEmpty);
    EXPECT_EQ(thrownMessage<ArgumentError>([] { ReportPeriod::month(QDate()); }), kEmpty);
}

TEST(ReportPeriodTest, CalendarDayIsTheInstantsOwnDateWithoutAZone)
{
    // 23:59 UTC on 31 March is already 1 April in India; the calendar day ignores that.
    const auto lateUtc
        = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 31), QTime(23, 59), Qt::UTC));
    EXPECT_EQ(ReportPeriod::_calendarDay(lateUtc), QDate(2025, 3, 31));
    EXPECT_EQ(ReportPeriod::day(ReportPeriod::_calendarDay(lateUtc)).key(), u"2025-03-31"_s);
}

} // namespace
} // namespace parvelo::report_period_test
