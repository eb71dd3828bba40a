/*
 * Checks that elapsed time never falls, for a stopwatch moved by hand, one that follows a manual
 * clock, and the system one. Refused steps throw StateError and leave the reading as it was.
 */
#include "platform/clock.h"
#include "platform/errors.h"
#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace parvelo::stopwatch_test {
namespace {

const Timestamp kStart = *Timestamp::fromIso8601(u"2026-01-05T18:29:50Z");

TEST(ManualStopwatchTest, MovesOnlyForwardAndOnlyWhenAdvanced)
{
    ManualStopwatch stopwatch(5s);
    EXPECT_EQ(stopwatch.elapsed(), 5s);
    stopwatch.advance(1500ms);
    stopwatch.advance(0s);
    // 5 s + 1.5 s + 0 s: a step of zero is accepted.
    EXPECT_EQ(stopwatch.elapsed(), 6500ms);
    EXPECT_THROW(stopwatch.advance(-1us), StateError);
    EXPECT_EQ(stopwatch.elapsed(), 6500ms) << "a refused step moves nothing";
}

TEST(ManualStopwatchTest, FollowsTheClocksElapsedTimeButNotItsWallClock)
{
    ManualClock clock(kStart);
    clock.advance(3s);
    ManualStopwatch stopwatch(clock);
    EXPECT_EQ(stopwatch.elapsed(), 3s);

    // Hours of wall-clock change, either way, are no elapsed time.
    clock.setNow(kStart + 3h);
    EXPECT_EQ(stopwatch.elapsed(), 3s);
    clock.setNow(kStart - 2min);
    clock.advance(58s);
    // 3 s + 58 s = 61 s; the two wall-clock changes add nothing.
    EXPECT_EQ(stopwatch.elapsed(), 61s);

    EXPECT_THROW(stopwatch.advance(1s), StateError) << "it moves with its clock alone";
    EXPECT_EQ(stopwatch.elapsed(), 61s);
}

TEST(SystemStopwatchTest, NeverRunsBack)
{
    const SystemStopwatch stopwatch;
    const auto first = stopwatch.elapsed();
    const auto second = stopwatch.elapsed();
    // Equal readings are allowed, as two calls may fall within one tick.
    EXPECT_LE(first, second);
}

} // namespace
} // namespace parvelo::stopwatch_test
