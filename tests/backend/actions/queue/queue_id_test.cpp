/*
 * Checks which strings parse as a queue id, meaning a business id and a day joined by an
 * underscore, and which day keys parse alone. Both parsers return an optional, so a refusal shows
 * as an empty result.
 */
#include "backend/actions/queue/queue_id.h"
#include "models/queue/queue_logic.h"

#include <gtest/gtest.h>

namespace parvelo {
namespace {

using namespace Qt::StringLiterals;

TEST(QueueIdTest, SplitsAtTheLastSeparatorBeforeTheDay)
{
    // The business id holds an underscore itself; a split at the first one would give "Sehat" and
    // "Clinic_2026-03-12".
    const std::optional<QueueIdParts> parts = parseQueueId(u"Sehat_Clinic_2026-03-12"_s);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->businessId, u"Sehat_Clinic"_s);
    EXPECT_EQ(parts->dateKey, u"2026-03-12"_s);
}

TEST(QueueIdTest, RefusesIdsThatAreNotABusinessAndARealDay)
{
    for (const QString &id :
         {u"Owner1_2026-02-30"_s, u"Owner1_2026-3-12"_s, u"Owner1_2026-03-012"_s,
          u"Owner1-2026-03-12"_s, u"_2026-03-12"_s, u" Owner1_2026-03-12"_s, u"a/b_2026-03-12"_s,
          u"2026-03-12"_s, u"Owner1_2026-03-12\n"_s, u"Owner1_+026-03-12"_s, QString()}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(parseQueueId(id).has_value());
    }
}

TEST(QueueIdTest, ReadsOnlyDayKeysWrittenExactlyAsQueueIdsWriteThem)
{
    // 29 February exists in 2028, a leap year, but not in 2027.
    EXPECT_EQ(parseQueueDateKey(u"2028-02-29"), QDate(2028, 2, 29));
    for (QStringView key : {u"2027-02-29", u"2027-2-28", u"27-02-28", u"2027-02-28 ", u""}) {
        SCOPED_TRACE(key.toString().toStdString());
        EXPECT_FALSE(parseQueueDateKey(key).has_value());
    }
}

} // namespace
} // namespace parvelo
