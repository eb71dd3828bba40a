/*
 * Checks the text format of queue ids, a business id and a padded date joined by an underscore,
 * and the reading of stored counters. Ids are built and parsed back, and malformed ones must give
 * an empty optional. Counters accept whole, non-negative numbers within the range that a double
 * holds exactly.
 */
#include "models/queue/queue_schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace parvelo::queue_schema_test {
namespace {

TEST(QueueIdTest, BuildsTheIdAndPathThatItParsesBack)
{
    const QString id = QueueSchema::queueId(u"owner-1"_s, QDate(2026, 1, 5));
    EXPECT_EQ(id, u"owner-1_2026-01-05"_s);
    EXPECT_EQ(QueueSchema::path(id), u"daily_queues/owner-1_2026-01-05"_s);
    const std::optional<QueueIdParts> parts = QueueSchema::parseQueueId(id);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->businessId, u"owner-1"_s);
    EXPECT_EQ(parts->dateKey, u"2026-01-05"_s);
}

// A business id may contain underscores itself; splitting at the first one would give the business
// "Sehat" and a date of "Clinic_2026-03-12".
TEST(QueueIdTest, SplitsAtTheLastSeparatorBeforeTheDay)
{
    const std::optional<QueueIdParts> parts
        = QueueSchema::parseQueueId(u"Sehat_Clinic_2026-03-12"_s);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->businessId, u"Sehat_Clinic"_s);
    EXPECT_EQ(parts->dateKey, u"2026-03-12"_s);
}

TEST(QueueIdTest, RefusesIdsThatAreNotABusinessAndARealDay)
{
    // The ids fail for different reasons: a day that does not exist, wrong padding, no underscore,
    // an empty business, a leading space, a slash that would add a path segment, a trailing
    // newline and a signed year. A lenient number parser would let +026 through as a year.
    for (const QString &id :
         {u"Owner1_2026-02-30"_s, u"Owner1_2026-3-12"_s, u"Owner1_2026-03-012"_s,
          u"Owner1-2026-03-12"_s, u"_2026-03-12"_s, u" Owner1_2026-03-12"_s, u"a/b_2026-03-12"_s,
          u"2026-03-12"_s, u"Owner1_2026-03-12\n"_s, u"Owner1_+026-03-12"_s, QString()}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(QueueSchema::parseQueueId(id).has_value());
    }
}

TEST(QueueCounterTest, ReadsWholeNumbersUpToTheLargestOneEveryJsonPeerKeeps)
{
    // From 2^53 on, neighbouring integers share one double: 2^53 + 1 is stored as 2^53. So
    // 9007199254740991 is the last value accepted, whether it is held as an integer or as a
    // double. An absent counter reads as 0, while text and booleans are refused, not converted.
    const struct
    {
        const char *name;
        Value counter;
        std::optional<qint64> expected;
    } cases[] = {
        {"absent", Value(), 0},
        {"zero", Value(0), 0},
        {"int", Value(7), 7},
        {"whole double", Value(7.0), 7},
        {"2^53 - 1", Value(qint64(9007199254740991)), 9007199254740991},
        {"2^53 - 1 as double", Value(9007199254740991.0), 9007199254740991},
        {"2^53", Value(qint64(9007199254740992)), std::nullopt},
        {"2^53 as double", Value(9007199254740992.0), std::nullopt},
        {"largest int", Value(std::numeric_limits<qint64>::max()), std::nullopt},
        {"negative", Value(-1), std::nullopt},
        {"negative double", Value(-1.0), std::nullopt},
        {"fraction", Value(2.5), std::nullopt},
        {"infinity", Value(std::numeric_limits<double>::infinity()), std::nullopt},
        {"nan", Value(std::nan("")), std::nullopt},
        {"text", Value(u"2"_s), std::nullopt},
        {"bool", Value(true), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QueueSchema::counterOf(c.counter), c.expected);
    }
}

} // namespace
} // namespace parvelo::queue_schema_test
