/*
 * Checks how opening the queue for a day creates or refreshes its stored document from the
 * business profile. Each test writes a profile, and sometimes an existing queue, runs ensureQueue
 * through a fresh service and reads the queue back. Profile details may be refreshed, while
 * counters, status and unknown fields must survive. Refusals must leave the document as it was,
 * and two clients opening together must end with one valid queue.
 */
#include "services/queue/queue_service.h"
#include "support/fixtures/queue_store_fixture.h"
#include "support/thrown_message.h"

namespace parvelo::queue_service_store_test {
namespace {

using namespace test;

// Must agree with the fixture's queuePath(), where the tests read the result. It is stored as the
// text "2026-03-12".
const QDate kDate(2026, 3, 12);

SecureActionCall noSecureCalls()
{
    return [](QString, ValueMap) -> QCoro::Task<ValueMap> {
        // Records the failure but still returns a valid task with an empty map, so the caller can
        // finish and the test reports its other results too.
        ADD_FAILURE() << "opening a queue must not call the back end";
        return []() -> QCoro::Task<ValueMap> { co_return ValueMap {}; }();
    };
}

class EnsureQueueTest : public QueueStoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because put() needs the store it sets up.
        QueueStoreTest::SetUp();
        put(u"users/owner-1"_s, profile());
    }

    // The null tehsil and the consultationFee are there on purpose: the first must become an empty
    // text in the queue, and the second must not be copied at all.
    static Value profile()
    {
        return fields({{u"category"_s, "Clinic"},
                       {u"businessName"_s, "Sharma Clinic"},
                       {u"state"_s, "Uttar Pradesh"},
                       {u"district"_s, "Sitapur"},
                       {u"tehsil"_s, Value()},
                       {u"address"_s, "Station Road"},
                       {u"timings"_s, fields({{u"open"_s, "09:00"}})},
                       {u"consultationFee"_s, 200}});
    }

    // Runs to the end before returning, so the local service outlives its task. Refusals come out
    // as exceptions, which the tests catch around this call.
    void ensure(Firestore &client, const QString &businessId = u"owner-1"_s)
    {
        QueueService service(client, noSecureCalls());
        runTask(service.ensureQueue(kDate, businessId));
    }
};

TEST_F(EnsureQueueTest, CreatesTheQueueThenRefreshesItWithoutTouchingTheCounters)
{
    ensure(*store);
    // The whole document is compared, so an extra field fails the test as well as a missing one.
    // The counters start at 0 and the status at active.
    const Value created = fields({{u"businessId"_s, "owner-1"},
                                  {u"date"_s, "2026-03-12"},
                                  {u"state"_s, "Uttar Pradesh"},
                                  {u"district"_s, "Sitapur"},
                                  {u"tehsil"_s, ""},
                                  {u"category"_s, "Clinic"},
                                  {u"businessName"_s, "Sharma Clinic"},
                                  {u"address"_s, "Station Road"},
                                  {u"timings"_s, fields({{u"open"_s, "09:00"}})},
                                  {u"currentToken"_s, 0},
                                  {u"totalIssued"_s, 0},
                                  {u"completedTokens"_s, 0},
                                  {u"status"_s, "active"}});
    EXPECT_EQ(read(queuePath()), created);

    // The day moves on: the back end and the transitions have moved the counters.
    const Value moved = with(created,
                             {{u"currentToken"_s, 3},
                              {u"totalIssued"_s, 9},
                              {u"completedTokens"_s, 2},
                              {u"transitionRevision"_s, 5},
                              {u"status"_s, "paused"},
                              {u"note"_s, "kept"}});
    put(queuePath(), moved);
    // The name and category change, but timings becomes a text instead of a map. The refresh
    // ignores it and keeps the old opening hours, so the expected result differs from moved in two
    // fields only.
    put(u"users/owner-1"_s,
        with(profile(),
             {{u"businessName"_s, "Sharma Hospital"},
              {u"category"_s, "Hospital"},
              {u"timings"_s, "9 to 5"}}));
    ensure(*otherCounter);
    EXPECT_EQ(read(queuePath()),
              with(moved, {{u"businessName"_s, "Sharma Hospital"}, {u"category"_s, "Hospital"}}));
}

// Absent and null fields are treated alike: the null name becomes "Clinic" and the absent category
// "Other". Timings that are not a map (here 5) are left out instead of being stored empty.
TEST_F(EnsureQueueTest, MissingProfileFieldsGetTheirDefaults)
{
    put(u"users/owner-1"_s, fields({{u"businessName"_s, Value()}, {u"timings"_s, 5}}));
    ensure(*store);
    const Value queueData = read(queuePath());
    EXPECT_EQ(queueData[u"businessName"], Value(u"Clinic"));
    EXPECT_EQ(queueData[u"category"], Value(u"Other"));
    EXPECT_EQ(queueData[u"state"], Value(u""));
    EXPECT_EQ(queueData[u"address"], Value(u""));
    EXPECT_FALSE(queueData.contains(u"timings"));
    EXPECT_FALSE(queueData.contains(u"transitionRevision"));
}

// Only the missing date and business are filled in. The issued count of 4 stays, and currentToken
// is not added, as the zero counters belong to a newly created queue.
TEST_F(EnsureQueueTest, AQueueWithoutDateOrBusinessReceivesThem)
{
    put(queuePath(), fields({{u"totalIssued"_s, 4}}));
    ensure(*store);
    EXPECT_EQ(read(queuePath())[u"date"], Value(u"2026-03-12"));
    EXPECT_EQ(read(queuePath())[u"businessId"], Value(u"owner-1"));
    EXPECT_EQ(read(queuePath())[u"totalIssued"], Value(4));
    EXPECT_FALSE(read(queuePath()).contains(u"currentToken"));
}

TEST_F(EnsureQueueTest, RefusalsLeaveTheQueueUnchanged)
{
    // Shared by three cases: a different date, a different business and a business field that is
    // present but null. An absent field is accepted, as the test above shows.
    const QString inconsistent
        = u"The queue date or business is inconsistent. Please contact the clinic."_s;
    const struct
    {
        const char *name;
        Value profile; // null: none
        Value queue; // null: none
        QString message;
    } cases[] = {
        {"no profile", Value(), Value(), u"Business profile was not found."_s},
        {"politician", with(profile(), {{u"category"_s, " politician "}}), Value(),
         u"इस कार्यालय में विजिटर सूची खोलें; मुलाकात के लिए टोकन नहीं बनते।"_s},
        {"blocked", with(profile(), {{u"adminAccessBlocked"_s, true}}), Value(),
         u"This clinic is temporarily blocked. Contact the administrator."_s},
        {"deactivated", with(profile(), {{u"accountDeactivated"_s, true}}), Value(),
         u"This clinic account has been deactivated. Contact the administrator."_s},
        {"queue of another date", profile(), fields({{u"date"_s, "2026-03-11"}}), inconsistent},
        {"queue of another business", profile(), fields({{u"businessId"_s, "owner-2"}}),
         inconsistent},
        {"queue with a null business", profile(), fields({{u"businessId"_s, Value()}}),
         inconsistent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both documents are removed first so that no case inherits data from the one before.
        runTask(otherCounter->doc(u"users/owner-1"_s).remove());
        runTask(otherCounter->doc(queuePath()).remove());
        if (!c.profile.isNull())
            put(u"users/owner-1"_s, c.profile);
        if (!c.queue.isNull())
            put(queuePath(), c.queue);
        EXPECT_EQ(thrownMessage<StateError>([&] { ensure(*store); }), c.message);
        // For cases without a queue this compares null with null, which shows that the refusal did
        // not create one.
        EXPECT_EQ(read(queuePath()), c.queue);
    }
    // Bad identifiers raise ArgumentError, unlike the StateError of the table. A slash matters
    // because it would add a level to the document path.
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { ensure(*store, u" "_s); }),
              u"The business identifier is invalid. Search again."_s);
    EXPECT_EQ(thrownMessage<ArgumentError>([&] { ensure(*store, u"owner/1"_s); }),
              u"The business identifier is invalid. Search again."_s);
}

TEST_F(EnsureQueueTest, TwoCountersOpeningAtOnceCreateTheQueueOnce)
{
    QueueService first(*store, noSecureCalls());
    QueueService second(*otherCounter, noSecureCalls());
    // Both are started before either is awaited, each through its own client, so both may find no
    // queue and try to create it.
    const auto a = startTask(first.ensureQueue(kDate, u"owner-1"_s));
    const auto b = startTask(second.ensureQueue(kDate, u"owner-1"_s));
    ASSERT_TRUE(waitUntil([&] { return a->done() && b->done(); }, std::chrono::seconds(30)));
    // Rethrows any error from the task, so the counter that loses the race must succeed as well.
    a->result();
    b->result();
    EXPECT_EQ(read(queuePath())[u"totalIssued"], Value(0));
}

} // namespace
} // namespace parvelo::queue_service_store_test
