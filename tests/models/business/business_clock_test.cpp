/*
 * Checks the conversion from instants to the India wall clock, which runs 5 h 30 min ahead of UTC,
 * and the dates, waits and keys built on it. Tables give instants as ISO text, at() turns them
 * into timestamps, and the parameterised tests compare the results. Later tests tie the functions
 * to each other: the wait to the next date must end on the midnight of that date, and a day's
 * start must fall on that day. The key tests work on plain dates and involve no instant.
 */
#include "models/business/business_clock.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QString>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::business_clock_test {
namespace {

// Throws on text that does not parse, so a mistyped instant in a table fails its test and is not
// compared as some default time.
Timestamp at(const char *iso)
{
    const auto t = Timestamp::fromIso8601(QString::fromLatin1(iso));
    if (!t)
        throw std::invalid_argument(iso);
    return *t;
}

struct ClockCase
{
    const char *name;

    // GoogleTest finds this friend through the argument's type and prints the case name in place
    // of the raw bytes of the struct.
    friend void PrintTo(const ClockCase &c, std::ostream *os) { *os << c.name; }

    const char *instant;
    // The wall clock reading is itself a Timestamp, shifted by 5 h 30 min, so its text ends in Z
    // although the digits are India time: 18:30Z is written here as 00:00Z of the next day.
    const char *localTime;
    QDate date;
    std::chrono::microseconds untilNext;
};

class BusinessClockTest : public testing::TestWithParam<ClockCase>
{ };

TEST_P(BusinessClockTest, GivesIndiaWallClockDateAndTimeToMidnight)
{
    const ClockCase &c = GetParam();
    // For 2024-12-31T20:00Z the clock reads 01:30 on 1 January 2025, so the date is already in the
    // new year and 24 h less 1 h 30 min leaves 22 h 30 min.
    EXPECT_EQ(businessLocalTime(at(c.instant)), at(c.localTime));
    EXPECT_EQ(businessDate(at(c.instant)), c.date);
    EXPECT_EQ(untilNextBusinessDate(at(c.instant)), c.untilNext);
}

// The first three rows sit on both sides of a midnight, and midnight itself has a full 24 h to go,
// not zero. The last row has a local time half a second before 1970: a division that rounds toward
// zero would put it on 1 January 1970.
INSTANTIATE_TEST_SUITE_P(
    Instants, BusinessClockTest,
    testing::Values(ClockCase {"LastMillisecondOfTheDay", "2024-03-31T18:29:59.999Z",
                               "2024-03-31T23:59:59.999Z", QDate(2024, 3, 31), 1ms},
                    ClockCase {"LastMicrosecondOfTheDay", "2024-03-31T18:29:59.999999Z",
                               "2024-03-31T23:59:59.999999Z", QDate(2024, 3, 31), 1us},
                    ClockCase {"BusinessMidnight", "2024-03-31T18:30:00Z", "2024-04-01T00:00:00Z",
                               QDate(2024, 4, 1), 24h},
                    ClockCase {"UtcMidnightIsMorningInIndia", "2024-01-01T00:00:00Z",
                               "2024-01-01T05:30:00Z", QDate(2024, 1, 1), 18h + 30min},
                    ClockCase {"NumericOffsetIsReadAsTheSameInstant", "2024-06-15T23:00:00+05:30",
                               "2024-06-15T23:00:00Z", QDate(2024, 6, 15), 1h},
                    ClockCase {"NewYearInIndiaBeforeUtc", "2024-12-31T20:00:00Z",
                               "2025-01-01T01:30:00Z", QDate(2025, 1, 1), 22h + 30min},
                    ClockCase {"BeforeTheUnixEpoch", "1969-12-31T18:29:59.5Z",
                               "1969-12-31T23:59:59.5Z", QDate(1969, 12, 31), 500ms}),
    test::CaseName());

struct DayOffsetCase
{
    const char *name;

    friend void PrintTo(const DayOffsetCase &c, std::ostream *os) { *os << c.name; }

    const char *instant;
    int daysFromToday;
    QDate expected;
};

class BusinessDateOffsetTest : public testing::TestWithParam<DayOffsetCase>
{ };

// The offset moves by calendar days. From 31 January 2024, 30 days lead over the 29 days of
// February to 1 March.
TEST_P(BusinessDateOffsetTest, CarriesIntoMonthAndYear)
{
    const DayOffsetCase &c = GetParam();
    EXPECT_EQ(businessDate(at(c.instant), c.daysFromToday), c.expected);
}

// 2024-02-29T20:00Z is already 1 March in India: the offset counts from the India date.
INSTANTIATE_TEST_SUITE_P(
    Offsets, BusinessDateOffsetTest,
    testing::Values(
        DayOffsetCase {"BackIntoLeapDay", "2024-02-29T20:00:00Z", -1, QDate(2024, 2, 29)},
        DayOffsetCase {"BackIntoFebruaryOfCommonYear", "2023-02-28T20:00:00Z", -1,
                       QDate(2023, 2, 28)},
        DayOffsetCase {"ForwardIntoNewYear", "2024-12-31T06:00:00Z", 1, QDate(2025, 1, 1)},
        DayOffsetCase {"ForwardIntoNextMonth", "2024-03-31T06:00:00Z", 1, QDate(2024, 4, 1)},
        DayOffsetCase {"ForwardAcrossLeapDay", "2024-01-31T06:00:00Z", 30, QDate(2024, 3, 1)},
        DayOffsetCase {"BackAWholeLeapYear", "2025-01-01T06:00:00Z", -366, QDate(2024, 1, 1)},
        DayOffsetCase {"ZeroIsToday", "2024-07-10T18:29:59Z", 0, QDate(2024, 7, 10)}),
    test::CaseName());

TEST(BusinessClock, TimeToNextDateAlwaysLandsOnBusinessMidnight)
{
    // This is 05:30 in India, so the 72 hours cross three midnights, among them the start and the
    // end of the leap day.
    const Timestamp start = at("2024-02-28T00:00:00Z");
    // Steps of 7 min 13.000017 s walk through every minute phase of several days.
    for (Timestamp instant = start; instant < start + 72h; instant = instant + 433'000'017us) {
        SCOPED_TRACE(instant.toIso8601().toStdString());
        const std::chrono::microseconds until = untilNextBusinessDate(instant);
        // The wait lies above zero and at most 24 h, whatever the phase of the instant.
        EXPECT_GT(until, 0us);
        EXPECT_LE(until, 24h);
        const Timestamp next = businessLocalTime(instant + until);
        // Both sides are in the shifted form: the left is the wall clock at the end of the wait,
        // the right is midnight of the following date.
        EXPECT_EQ(next, Timestamp::fromDate(businessDate(instant, 1)));
    }
}

TEST(BusinessClock, ADaysStartIsItsIndiaMidnightAndBelongsToThatDay)
{
    // India midnight of 12 March lies 5 h 30 min earlier in UTC, at 18:30 on 11 March. The other
    // two rows step back over a month and a year end.
    EXPECT_EQ(businessDayStart(QDate(2026, 3, 12)), at("2026-03-11T18:30:00Z"));
    EXPECT_EQ(businessDayStart(QDate(2024, 2, 29)), at("2024-02-28T18:30:00Z"));
    EXPECT_EQ(businessDayStart(QDate(2026, 1, 1)), at("2025-12-31T18:30:00Z"));
    // The start is the first instant of its own day and a microsecond earlier is the day before,
    // so a visit stamped with it never lands on the neighbouring day.
    for (const QDate day : {QDate(2024, 2, 29), QDate(2026, 3, 1), QDate(2026, 12, 31)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        const Timestamp start = businessDayStart(day);
        EXPECT_EQ(businessDate(start), day);
        EXPECT_EQ(businessDate(start - 1us), day.addDays(-1));
        EXPECT_EQ(untilNextBusinessDate(start), 24h);
    }
}

// The year is padded to four digits too, so year 5 becomes "0005" and keys of one length sort as
// text in date order.
TEST(QueueDateKeyTest, PadsEachFieldWithoutZoneConversion)
{
    EXPECT_EQ(queueDateKey(QDate(2026, 3, 9)), u"2026-03-09"_s);
    EXPECT_EQ(queueDateKey(QDate(2026, 1, 5)), u"2026-01-05"_s);
    EXPECT_EQ(queueDateKey(QDate(2024, 12, 31)), u"2024-12-31"_s);
    EXPECT_EQ(queueDateKey(QDate(999, 7, 1)), u"0999-07-01"_s);
    EXPECT_EQ(queueDateKey(QDate(5, 1, 1)), u"0005-01-01"_s);
}

TEST(QueueDateKeyTest, ParsesOnlyTheExactKeyOfARealDay)
{
    EXPECT_EQ(parseQueueDateKey(u"2026-03-09"), QDate(2026, 3, 9));
    EXPECT_EQ(parseQueueDateKey(u"2024-02-29"), QDate(2024, 2, 29));
    EXPECT_EQ(parseQueueDateKey(u"0999-07-01"), QDate(999, 7, 1));
    // The refused keys are days that do not exist, fields without padding, signs, blanks, other
    // separators, trailing text, Devanagari digits and a null string. The signed ones have the
    // right length and would pass a plain integer conversion, which accepts a leading plus.
    for (const QString &key :
         {u"2025-02-29"_s, u"2024-02-30"_s, u"2026-13-01"_s, u"2026-00-10"_s, u"0000-01-01"_s,
          u"2026-1-05"_s, u"2026-01-5"_s, u"+026-01-05"_s, u"2026-+1-05"_s, u" 2026-01-05"_s,
          u"2026-01-05 "_s, u"2026/01/05"_s, u"2026-01-05T00"_s, u"२०२६-०१-०५"_s, QString()}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(parseQueueDateKey(key), std::nullopt);
    }
}

} // namespace
} // namespace parvelo::business_clock_test
