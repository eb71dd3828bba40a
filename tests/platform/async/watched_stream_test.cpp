/*
 * Drives a WatchedStream through its phases with sinks answered by hand and a manual clock for its
 * 20 s watchdog. Each start() or refresh() that gets through adds a sink to the HandStream, so the
 * index of a sink tells which subscription an answer comes from. The fixture records the phase at
 * each change callback, and the clock's active timers show whether the watchdog is running.
 */
#include "platform/async/watched_stream.h"

#include "platform/errors.h"
#include "support/fakes/manual_clock.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::test::watched_stream_test {
namespace {

using Watch = WatchedStream<int>;
using Phase = WatchedStreamBase::Phase;

/// A stream answered by hand: every subscription's sink stays reachable, so that a test can
/// answer through an old one as a late delivery would.
struct HandStream
{
    std::vector<Watch::Sink> sinks;
    int cancellations = 0;
    // Good for one refusal: the exchange below clears it, so the next subscribe succeeds.
    bool refuseNext = false;

    Watch::Subscribe subscribe()
    {
        // The function keeps a pointer to this object, which must therefore stay in place and
        // outlive the watch.
        return [this](Watch::Sink sink) {
            if (std::exchange(refuseNext, false))
                throw StateError(u"The stream cannot start."_s);
            sinks.push_back(sink);
            // Counts the subscriptions that were ended, whether by a newer one, by cancel() or by
            // the watch's destruction.
            return Subscription([this] { ++cancellations; });
        };
    }
};

class WatchedStreamTest : public ::testing::Test
{
protected:
    std::unique_ptr<Watch> makeWatch()
    {
        // The callback goes through the `watch` member, which is set only after construction and
        // is already null while reset() destroys the object, so a callback at either time would go
        // through a null pointer.
        return std::make_unique<Watch>(clock, 20s, stream.subscribe(),
                                       [this] { changes.push_back(watch->phase()); });
    }

    void SetUp() override { watch = makeWatch(); }

    ManualClock clock;
    HandStream stream;
    std::vector<Phase> changes;
    // Declared last and so destroyed first, while the clock, stream and change list it uses still
    // exist.
    std::unique_ptr<Watch> watch;
};

TEST_F(WatchedStreamTest, AnswersOfAnOlderSubscriptionNeverLand)
{
    watch->start();
    watch->start();
    ASSERT_EQ(stream.sinks.size(), 2u);
    EXPECT_EQ(stream.cancellations, 1);
    // Forgets the changes of both starts, so that anything found below came from the old sink.
    changes.clear();

    stream.sinks[0].next(1);
    stream.sinks[0].fail(std::make_exception_ptr(StateError(u"old"_s)));
    EXPECT_EQ(watch->phase(), Phase::loading);
    EXPECT_FALSE(watch->value());
    EXPECT_TRUE(changes.empty());

    stream.sinks[1].next(2);
    EXPECT_EQ(watch->phase(), Phase::ready);
    EXPECT_EQ(watch->value(), 2);

    // After cancel() even the current subscription is old.
    watch->cancel();
    EXPECT_EQ(stream.cancellations, 2);
    stream.sinks[1].next(3);
    // Cancelling keeps the last value: it is still 2, and the 3 sent afterwards is ignored.
    EXPECT_EQ(watch->value(), 2);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(WatchedStreamTest, TheWatchdogFiresOnceAndALateAnswerStillLands)
{
    watch->start();
    clock.advance(19999ms);
    EXPECT_EQ(watch->phase(), Phase::loading);
    clock.advance(1ms);
    EXPECT_EQ(watch->phase(), Phase::timedOut);
    clock.advance(60s);
    // The clock is now at 80 s, four times the limit, and the timeout has still been reported only
    // once.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), Phase::timedOut), 1);

    stream.sinks[0].next(7);
    EXPECT_EQ(watch->phase(), Phase::ready);
    EXPECT_EQ(watch->value(), 7);
}

TEST_F(WatchedStreamTest, AnAnswerStopsTheWatchdog)
{
    struct Case
    {
        const char *name;
        void (*answer)(const Watch::Sink &);
        Phase phase;
    };
    const Case cases[] = {
        {"value", [](const Watch::Sink &sink) { sink.next(1); }, Phase::ready},
        {"failure",
         [](const Watch::Sink &sink) {
             sink.fail(std::make_exception_ptr(StateError(u"broken"_s)));
         },
         Phase::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same watch is started again for each case, so the newest sink, sinks.back(), is the
        // one that counts.
        watch->start();
        clock.advance(19s);
        c.answer(stream.sinks.back());
        EXPECT_EQ(clock.activeTimerCount(), 0);
        // 79 s after the start, far past the limit: a watchdog left running would have turned the
        // phase to timedOut.
        clock.advance(60s);
        EXPECT_EQ(watch->phase(), c.phase);
    }
    EXPECT_EQ(std::count(changes.begin(), changes.end(), Phase::timedOut), 0);
}

TEST_F(WatchedStreamTest, AFailureKeepsTheValueUntilARetryStartsAfresh)
{
    watch->start();
    stream.sinks[0].next(1);
    stream.sinks[0].fail(std::make_exception_ptr(StateError(u"The stream broke."_s)));
    EXPECT_EQ(watch->phase(), Phase::failed);
    EXPECT_EQ(watch->value(), 1);
    EXPECT_THROW(std::rethrow_exception(watch->error()), StateError);

    // Unlike a refresh, a start drops the old value along with the error and arms a new watchdog.
    watch->start();
    EXPECT_EQ(watch->phase(), Phase::loading);
    EXPECT_FALSE(watch->error());
    EXPECT_FALSE(watch->value());
    EXPECT_EQ(clock.activeTimerCount(), 1);
    stream.sinks[1].next(2);
    EXPECT_EQ(watch->phase(), Phase::ready);
    EXPECT_EQ(watch->value(), 2);
}

TEST_F(WatchedStreamTest, AStreamThatCannotStartFailsAtOnceWithoutAWatchdog)
{
    // The subscribe function then throws before it stores a sink; start() has to turn that into
    // the failed phase and not let it escape.
    stream.refuseNext = true;
    watch->start();
    EXPECT_EQ(watch->phase(), Phase::failed);
    EXPECT_EQ(clock.activeTimerCount(), 0);
    EXPECT_EQ(changes.back(), Phase::failed);

    watch->start();
    EXPECT_EQ(watch->phase(), Phase::loading);
    EXPECT_EQ(clock.activeTimerCount(), 1);
}

TEST_F(WatchedStreamTest, ARefreshKeepsTheValueUntilTheNewSubscriptionAnswers)
{
    watch->start();
    stream.sinks[0].next(1);
    watch->refresh();
    EXPECT_EQ(watch->phase(), Phase::loading);
    EXPECT_TRUE(watch->isRefreshing());
    EXPECT_EQ(watch->value(), 1);

    // The second sink belongs to the refresh; its answer replaces the 1 that was kept until now.
    stream.sinks[1].next(2);
    EXPECT_FALSE(watch->isRefreshing());
    EXPECT_EQ(watch->value(), 2);

    // A refresh has the same watchdog.
    watch->refresh();
    clock.advance(20s);
    EXPECT_EQ(watch->phase(), Phase::timedOut);
    // The timeout of a refresh leaves the value from before it in place.
    EXPECT_EQ(watch->value(), 2);
}

TEST_F(WatchedStreamTest, DestroyedWhileWaitingItCancelsAndStaysQuiet)
{
    watch->start();
    ASSERT_EQ(clock.activeTimerCount(), 1);
    // Compared after the clock has passed the limit, to show that neither the destruction nor a
    // leftover timer reported a change.
    const std::size_t seen = changes.size();
    watch.reset();
    EXPECT_EQ(stream.cancellations, 1);
    EXPECT_EQ(clock.activeTimerCount(), 0);
    clock.advance(60s);
    EXPECT_EQ(changes.size(), seen);
}

} // namespace
} // namespace parvelo::test::watched_stream_test
