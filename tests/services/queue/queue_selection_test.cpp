#include "services/queue/queue_selection.h"
#include "support/fixtures/queue_store_fixture.h"
#include "support/thrown_message.h"

namespace parvelo::queue_selection_test {
namespace {

using namespace test;

class QueueSelectionTest : public QueueStoreTest
{
protected:
    void SetUp() override
    {
        QueueStoreTest::SetUp();
        put(queuePath(), queue(0, 0, 0));
    }

    /// The chosen token's number, 0 for none.
    qint64 select(qint64 currentToken)
    {
        const auto chosen = runTask(nextWaitingCandidate(queueRef(), currentToken));
        if (!chosen)
            return 0;
        EXPECT_EQ(chosen->reference().path(), tokenPath(*tokenNumberOf(chosen->data())));
        return *tokenNumberOf(chosen->data());
    }
};

TEST_F(QueueSelectionTest, AnEmptyQueueGivesNoneAfterThreeOnePagePasses)
{
    putToken(1, {{u"status"_s, "completed"}});
    EXPECT_EQ(select(0), 0);
    EXPECT_EQ(hooked->queries, 3);
}

TEST_F(QueueSelectionTest, EmergencyThenVipThenTheLowestNumber)
{
    putToken(1);
    putToken(2, {{u"isVip"_s, true}});
    putToken(4, {{u"isEmergency"_s, true}});
    putToken(5, {{u"isEmergency"_s, true}, {u"isVip"_s, true}});
    EXPECT_EQ(select(0), 4);
    EXPECT_EQ(select(4), 5);
    put(tokenPath(5), token(5, {{u"status"_s, "skipped"}, {u"isEmergency"_s, true}}));
    EXPECT_EQ(select(4), 2);
    put(tokenPath(4), token(4, {{u"status"_s, "completed"}, {u"isEmergency"_s, true}}));
    EXPECT_EQ(select(2), 1);
}

TEST_F(QueueSelectionTest, DoublesAndOtherStatusesAreHandledLikeTheWaitingOrder)
{
    put(tokenPath(3), fields({{u"tokenNumber"_s, 3.0}, {u"status"_s, "waiting"}}));
    putToken(1, {{u"status"_s, "pending_approval"}});
    putToken(2, {{u"status"_s, "skipped"}});
    EXPECT_EQ(select(0), 3);
}

TEST_F(QueueSelectionTest, FlaggedOnlineBookingsCompeteOnlyByNumber)
{
    putToken(3, {{u"isEmergency"_s, true}, {u"isVip"_s, true}, {u"bookedByCustomer"_s, true}});
    putToken(5);
    EXPECT_EQ(select(0), 3);
    // Both priority passes read token 3 and passed it over.
    EXPECT_EQ(hooked->queries, 3);
}

TEST_F(QueueSelectionTest, OnlyTheCurrentTokenWaiting)
{
    putToken(7, {{u"isEmergency"_s, true}});
    EXPECT_EQ(select(7), 0);
}

TEST_F(QueueSelectionTest, AWaitingTokenWhoseIdDiffersFromItsNumberStopsTheSelection)
{
    put(tokenPath(2), token(12));
    putToken(15);
    putToken(16);
    EXPECT_EQ(thrownMessage<StateError>([&] { select(0); }),
              u"A waiting patient token needs correction. Contact the clinic."_s);

    // The emergency pass finds its token without reading the broken one.
    putToken(20, {{u"isEmergency"_s, true}});
    EXPECT_EQ(select(0), 20);
}

TEST_F(QueueSelectionTest, AWaitingTokenWithoutAValidNumberStopsTheSelection)
{
    // A text number sorts after every number, so the selection never reaches it here.
    const Value numbers[] = {Value(2.5), Value(0), Value(-3), Value()};
    for (const Value &number : numbers) {
        SCOPED_TRACE(number.debugString().toStdString());
        put(tokenPath(1), fields({{u"tokenNumber"_s, number}, {u"status"_s, "waiting"}}));
        putToken(9);
        EXPECT_EQ(thrownMessage<StateError>([&] { select(0); }),
                  u"A waiting patient token needs correction. Contact the clinic."_s);
    }
}

TEST_F(QueueSelectionTest, ThirtyTwoPassedOverRecordsInOnePassStopTheSelection)
{
    // Token 1 is served and flagged; 31 online bookings flagged VIP follow it.
    putToken(1, {{u"isVip"_s, true}});
    for (int n = 2; n <= 32; ++n)
        putToken(n, {{u"isVip"_s, true}, {u"bookedByCustomer"_s, true}});
    EXPECT_EQ(thrownMessage<StateError>([&] { select(1); }),
              u"Old queue priority records need review. No patient was advanced."_s);

    // With one fewer, the VIP pass ends on a short page and the last pass takes its turn.
    put(tokenPath(32), token(32, {{u"status"_s, "cancelled"}}));
    EXPECT_EQ(select(1), 2);
}

TEST_F(QueueSelectionTest, ReadsTheServerNotTheCache)
{
    putToken(4);
    EXPECT_EQ(select(0), 4);
    // Another counter moves token 4 on; the cache still holds it as waiting.
    put(tokenPath(4), token(4, {{u"status"_s, "completed"}}));
    putToken(6);
    EXPECT_EQ(select(0), 6);
}

TEST_F(QueueSelectionTest, AFailedServerReadReachesTheCallerUnchanged)
{
    putToken(4);
    EXPECT_EQ(select(0), 4);
    // The cache holds token 4 as waiting, but a selection never answers from it.
    runTask(store->disableNetwork());
    EXPECT_EQ(storeCodeOf([&] { select(0); }), storecode::unavailable);
    runTask(store->enableNetwork());
}

} // namespace
} // namespace parvelo::queue_selection_test
