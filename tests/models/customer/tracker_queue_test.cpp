/*
 * Checks the search for public queues: the query built from a place and category, the reading of a
 * queue document, and the decision whether a found document may be listed. The searched day ties
 * these together, since it goes into the query and is compared again with the document and its id.
 * The remaining tests cover the summary items made from one queue and the rule for when a snapshot
 * counts as confirmed.
 */
#include "models/customer/tracker_queue.h"

#include "platform/store/query_spec.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::tracker_queue_test {
namespace {

const QString kDay = u"2026-01-05"_s;
const TrackerFilter kPlace {u"राजस्थान (Rajasthan)"_s, u"जयपुर (Jaipur)"_s, u"आमेर (Amer)"_s,
                            u"Clinic"_s};

// Its business and day combine to the id clinic-1_2026-01-05, which the listing cases rely on.
const Value kQueue = ValueMap {
    {u"status"_s, u"active"_s},       {u"date"_s, kDay},
    {u"businessId"_s, u"clinic-1"_s}, {u"businessName"_s, u"Asha Clinic"_s},
    {u"category"_s, u"Clinic"_s},     {u"address"_s, u"Station Road"_s},
    {u"currentToken"_s, 4},           {u"waitingCount"_s, 3},
};

Value with(const Value &map, std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap copy = map.map();
    for (const auto &[key, value] : changes)
        copy.insert(key, value);
    return copy;
}

// Drops the key itself, so a case can tell an absent field from one holding a wrong type.
Value without(const Value &map, QStringView key)
{
    ValueMap copy = map.map();
    copy.remove(key);
    return copy;
}

// "field == value" for each filter, in order.
std::vector<QString> conditionsOf(const QuerySpec &query)
{
    std::vector<QString> conditions;
    for (const QuerySpec::Filter &filter : query.filters) {
        // The operator is checked here because the returned text always prints "==". EXPECT is
        // needed, since the ASSERT macros work only in functions that return void.
        EXPECT_EQ(filter.op, WhereOp::isEqualTo);
        conditions.push_back(filter.field + u" == "_s + filter.value.text());
    }
    return conditions;
}

TEST(TrackerFilterTest, AsksForTheActiveQueuesOfTheDayInThePlaceAndCategory)
{
    const QuerySpec query = kPlace.query(kDay);
    EXPECT_EQ(query.collectionPath, u"public_queues"_s);
    EXPECT_EQ(
        conditionsOf(query),
        (std::vector<QString> {u"status == active"_s, u"date == 2026-01-05"_s,
                               u"state == राजस्थान (Rajasthan)"_s, u"district == जयपुर (Jaipur)"_s,
                               u"tehsil == आमेर (Amer)"_s, u"category == Clinic"_s}));
    // The query asks for no ordering, so the limit of 100 says nothing about which matches are
    // returned if there are more.
    EXPECT_TRUE(query.orders.empty());
    EXPECT_EQ(query.limit, 100);
    EXPECT_NO_THROW(query.validate());
}

TEST(TrackerFilterTest, AllCategoriesSendNoCategoryCondition)
{
    // "All" is a choice for the user and not a stored category; sending it as a condition would
    // ask for queues whose category is literally "All".
    TrackerFilter any = kPlace;
    any.category = u"All"_s;
    const std::vector<QString> conditions = conditionsOf(any.query(kDay));
    // Stops the test on a wrong size, because back() on an empty vector is undefined.
    ASSERT_EQ(conditions.size(), 5U);
    EXPECT_EQ(conditions.back(), u"tehsil == आमेर (Amer)"_s);
}

TEST(TrackerFilterTest, OffersNineCategoriesWithoutMedical)
{
    std::vector<QString> choices;
    for (QStringView choice : TrackerFilter::categoryChoices)
        choices.push_back(choice.toString());
    EXPECT_EQ(choices,
              (std::vector<QString> {u"All"_s, u"Pathology"_s, u"Sonography"_s, u"Clinic"_s,
                                     u"Hospital"_s, u"Politician"_s, u"Office"_s, u"Salon"_s,
                                     u"Other"_s}));
}

TEST(TrackerQueueTest, ReadsTextsWithTheirFallbacks)
{
    EXPECT_EQ(TrackerQueue::fromData(u"clinic-1_2026-01-05"_s, kQueue),
              (TrackerQueue {u"clinic-1_2026-01-05"_s, u"clinic-1"_s, u"Asha Clinic"_s, u"Clinic"_s,
                             u"Station Road"_s}));
    // Four different wrong types are used, and none is converted to text. The name and category
    // fall back to fixed words, while the business id and address become empty.
    const Value untyped = with(kQueue,
                               {{u"businessId"_s, 5},
                                {u"businessName"_s, Value()},
                                {u"category"_s, ValueList {}},
                                {u"address"_s, true}});
    EXPECT_EQ(TrackerQueue::fromData(u"q"_s, untyped),
              (TrackerQueue {u"q"_s, u""_s, u"Business/Clinic"_s, u"Other"_s, u""_s}));
    EXPECT_EQ(TrackerQueue::fromData(u"q"_s, Value()),
              (TrackerQueue {u"q"_s, u""_s, u"Business/Clinic"_s, u"Other"_s, u""_s}));
}

// The id is given apart from the data so that the two can disagree.
struct ListedCase
{
    const char *name;
    QString id;
    Value data;
    bool listed;
};

class TrackerQueueListedTest : public testing::TestWithParam<ListedCase>
{ };

TEST_P(TrackerQueueListedTest, ListsOnlyAQueueOfTheSearchedDayUnderItsOwnId)
{
    const ListedCase &c = GetParam();
    const std::optional<TrackerQueue> queue = TrackerQueue::listed(c.id, c.data, kDay);
    // Ends the test if presence is not as expected. When a queue is returned, it must equal what
    // fromData reads from the same input, so listing filters without altering.
    ASSERT_EQ(queue.has_value(), c.listed);
    if (queue) {
        EXPECT_EQ(*queue, TrackerQueue::fromData(c.id, c.data));
    }
}

// The id must be business, underscore, day. Several cases use an id that would match if a bad
// field were converted or ignored: "_2026-01-05" fits an empty business and "5_2026-01-05" fits
// the number 5, yet both are refused. A missing name or category does not prevent listing, as
// those have fallbacks.
INSTANTIATE_TEST_SUITE_P(
    Documents, TrackerQueueListedTest,
    testing::Values(ListedCase {"Sound", u"clinic-1_2026-01-05"_s, kQueue, true},
                    ListedCase {"NoNameOrCategory", u"clinic-1_2026-01-05"_s,
                                without(without(kQueue, u"businessName"), u"category"), true},
                    ListedCase {"AnotherDay", u"clinic-1_2026-01-06"_s,
                                with(kQueue, {{u"date"_s, u"2026-01-06"_s}}), false},
                    ListedCase {"IdOfAnotherDay", u"clinic-1_2026-01-06"_s, kQueue, false},
                    ListedCase {"IdOfAnotherBusiness", u"clinic-2_2026-01-05"_s, kQueue, false},
                    ListedCase {"IdWithoutUnderscore", u"clinic-12026-01-05"_s, kQueue, false},
                    ListedCase {"NoBusiness", u"_2026-01-05"_s, without(kQueue, u"businessId"),
                                false},
                    ListedCase {"EmptyBusiness", u"_2026-01-05"_s,
                                with(kQueue, {{u"businessId"_s, u""_s}}), false},
                    ListedCase {"BusinessAsNumber", u"5_2026-01-05"_s,
                                with(kQueue, {{u"businessId"_s, 5}}), false},
                    ListedCase {"DayAsNumber", u"clinic-1_2026-01-05"_s,
                                with(kQueue, {{u"date"_s, 20260105}}), false}),
    test::CaseName());

TEST(TrackerQueueTest, SummarisesTheWaitingOfOneQueue)
{
    // No document gives no item, whereas the empty map below still gives one item whose two values
    // are null.
    EXPECT_TRUE(TrackerQueue::waitingItems(std::nullopt).empty());
    const std::vector<Value> items = TrackerQueue::waitingItems(kQueue);
    ASSERT_EQ(items.size(), 1U);
    // The waiting count 3 and the current token 4 are copied under the summary names.
    EXPECT_EQ(items[0], Value(ValueMap {{u"summaryWaiting"_s, 3}, {u"summaryCurrent"_s, 4}}));
    const std::vector<Value> bare = TrackerQueue::waitingItems(Value(ValueMap {}));
    ASSERT_EQ(bare.size(), 1U);
    EXPECT_EQ(bare[0],
              Value(ValueMap {{u"summaryWaiting"_s, Value()}, {u"summaryCurrent"_s, Value()}}));
}

TEST(TrackerSnapshotTest, IsConfirmedOnlyWithNeitherFlag)
{
    // The extra parentheses keep the commas inside the braces from being split into separate macro
    // arguments.
    EXPECT_TRUE((TrackerSnapshot<TrackerQueue> {{}, false, false}.confirmed()));
    EXPECT_FALSE((TrackerSnapshot<TrackerQueue> {{}, true, false}.confirmed()));
    EXPECT_FALSE((TrackerSnapshot<TrackerQueue> {{}, false, true}.confirmed()));
}

} // namespace
} // namespace parvelo::tracker_queue_test
