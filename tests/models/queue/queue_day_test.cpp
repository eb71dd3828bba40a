/*
 * Checks how a business and a date become the names of a day's queue and its tokens, and how a
 * queue id is read back for one given business. The parts build on each other: the day gives the
 * key, the key the id, and the id the path under which the token's path lies.
 */
#include "models/queue/queue_day.h"

#include "models/queue/queue_schema.h"
#include "models/queue/token_address.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::queue_day_test {
namespace {

// Stored documents and earlier clients name days and tokens this way: the addresses must keep
// every byte.
TEST(QueueDayTest, NamesDaysAndTokensAsTheStoreHoldsThem)
{
    const QueueDay day(u"owner-1"_s, QDate(2026, 3, 5));
    EXPECT_EQ(day.key(), u"2026-03-05"_s);
    EXPECT_EQ(day.id(), u"owner-1_2026-03-05"_s);
    EXPECT_EQ(day.path(), u"daily_queues/owner-1_2026-03-05"_s);
    // The year is padded to four digits, so year 99 gives 0099 and the key keeps its fixed width.
    EXPECT_EQ(QueueDay(u"owner-1"_s, QDate(99, 1, 5)).id(), u"owner-1_0099-01-05"_s);

    const TokenAddress token(day, 12);
    EXPECT_EQ(token.tokenId(), u"12"_s);
    EXPECT_EQ(token.id(), u"owner-1_2026-03-05_12"_s);
    EXPECT_EQ(token.path(), u"daily_queues/owner-1_2026-03-05/tokens/12"_s);
    EXPECT_EQ(QueueDay::fromId(day.id()), day);
}

TEST(QueueDayTest, ReadsTheDayOfOneBusinesssQueueOnly)
{
    const struct
    {
        const char *name;
        QString queueId;
        // The two results differ on purpose: dateKeyOf returns whatever follows the "clinic-1_"
        // prefix, even an empty text, while ofBusiness also wants a real, padded date. So
        // clinic-1_2023-02-29 has a key but no day.
        std::optional<QString> dateKey;
        std::optional<QDate> day;
    } cases[] = {
        {"its queue", u"clinic-1_2026-03-12"_s, u"2026-03-12"_s, QDate(2026, 3, 12)},
        {"29 February", u"clinic-1_2024-02-29"_s, u"2024-02-29"_s, QDate(2024, 2, 29)},
        {"a day of no calendar", u"clinic-1_2023-02-29"_s, u"2023-02-29"_s, std::nullopt},
        {"an unpadded day", u"clinic-1_2026-03-5"_s, u"2026-03-5"_s, std::nullopt},
        {"nothing after the separator", u"clinic-1_"_s, u""_s, std::nullopt},
        {"a business whose id it prefixes", u"clinic-10_2026-03-12"_s, std::nullopt, std::nullopt},
        {"another business", u"clinic-2_2026-03-12"_s, std::nullopt, std::nullopt},
        {"no separator", u"clinic-1"_s, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QueueSchema::dateKeyOf(c.queueId, u"clinic-1"_s), c.dateKey);
        const std::optional<QueueDay> day = QueueDay::ofBusiness(c.queueId, u"clinic-1"_s);
        EXPECT_EQ(day ? std::optional(day->date()) : std::nullopt, c.day);
        if (day) {
            // An accepted id must be rebuilt byte for byte. That could not hold for 2026-03-5,
            // which would come back as 2026-03-05 and name another document.
            EXPECT_EQ(day->id(), c.queueId);
        }
    }
}

} // namespace
} // namespace parvelo::queue_day_test
