/*
 * Checks how initialisation and termination of a cloud client are ordered, shared and repeated.
 * Both operations follow a script of durations and outcomes on a manual clock, so a test starts
 * its tasks, advances the clock and then waits for them to finish. The number of termination calls
 * is the main evidence in each case.
 */
#include "services/shell/windows_firestore_shutdown.h"

#include "support/async/run_task.h"
#include "support/async/scripted_operation.h"
#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace parvelo::windows_firestore_shutdown_test {
namespace {

using parvelo::settle;
using test::ScriptedOperation;
using test::startTask;
using test::waitUntil;
using Outcome = ScriptedOperation::Outcome;
using Step = ScriptedOperation::Step;

/// The shutdown object over a scripted cloud client, which exists once an initialisation
/// has succeeded.
class ShutdownFixture
{
public:
    // Members are built in the order of their declaration: the clock before the operations that
    // use it, and both operations before the shutdown object that receives them. The lambda keeps
    // `this`, so the fixture must not be moved.
    ShutdownFixture(std::vector<Step> initialization, std::vector<Step> termination)
        : initialize(clock, std::move(initialization))
        , terminate(clock, std::move(termination))
        , shutdown(
              initialize.operation(),
              [this] {
                  // Counted so that a test can tell "asked and answered no" from "never asked".
                  ++initializedTests;
                  return initialize.succeeded() > 0;
              },
              terminate.operation())
    { }

    ManualClock clock;
    ScriptedOperation initialize;
    ScriptedOperation terminate;
    int initializedTests = 0;
    WindowsFirestoreShutdown shutdown;
};

TEST(WindowsFirestoreShutdownTest, NothingToTerminateWithoutAnInitialisation)
{
    ShutdownFixture f({{0s, Outcome::succeeds}}, {{0s, Outcome::succeeds}});
    auto closed = startTask(f.shutdown.close());
    ASSERT_TRUE(waitUntil([&] { return closed->done(); }));
    EXPECT_FALSE(closed->error());
    EXPECT_EQ(f.terminate.calls(), 0);
    // With no initialisation started, close() finishes without even asking whether a client
    // exists.
    EXPECT_EQ(f.initializedTests, 0);
}

TEST(WindowsFirestoreShutdownTest, CloseRequestsShareOneTermination)
{
    ShutdownFixture f({{0s, Outcome::succeeds}}, {{2s, Outcome::succeeds}});
    auto initialized = startTask(f.shutdown.initialize());
    ASSERT_TRUE(waitUntil([&] { return initialized->done(); }));

    // Both requests are made before the clock moves, so the second one meets the two-second
    // termination still unfinished.
    auto first = startTask(f.shutdown.close());
    auto second = startTask(f.shutdown.close());
    f.clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
    EXPECT_FALSE(first->error());
    EXPECT_FALSE(second->error());

    // A finished close is remembered: later requests complete at once.
    auto later = startTask(f.shutdown.close());
    ASSERT_TRUE(waitUntil([&] { return later->done(); }));
    EXPECT_FALSE(later->error());
    EXPECT_EQ(f.terminate.calls(), 1);
}

TEST(WindowsFirestoreShutdownTest, CloseWaitsForARunningInitialisation)
{
    ShutdownFixture f({{30s, Outcome::succeeds}}, {{0s, Outcome::succeeds}});
    auto initialized = startTask(f.shutdown.initialize());
    auto closed = startTask(f.shutdown.close());
    // One second short of the scripted 30, so close() must still be waiting. The next second
    // completes the initialisation, and the termination, scripted at 0 s, needs no further
    // advance.
    f.clock.advance(29s);
    settle();
    EXPECT_FALSE(closed->done());
    EXPECT_EQ(f.terminate.calls(), 0);

    f.clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return closed->done(); }));
    EXPECT_FALSE(closed->error());
    EXPECT_TRUE(initialized->done());
    EXPECT_EQ(f.terminate.calls(), 1);
}

TEST(WindowsFirestoreShutdownTest, AFailedInitialisationLeavesNothingToTerminate)
{
    // Covers an error that arrives after three seconds and one thrown by the call itself. In both,
    // the error goes to the caller of initialize(), while close() ends without one.
    for (const Step step : {Step {3s, Outcome::fails}, Step {0s, Outcome::throwsAtOnce}}) {
        SCOPED_TRACE(step.outcome == Outcome::fails ? "fails later" : "throws at once");
        ShutdownFixture f({step}, {{0s, Outcome::succeeds}});
        auto initialized = startTask(f.shutdown.initialize());
        auto closed = startTask(f.shutdown.close());
        f.clock.advance(3s);
        ASSERT_TRUE(waitUntil([&] { return closed->done() && initialized->done(); }));
        EXPECT_TRUE(initialized->error());
        EXPECT_FALSE(closed->error());
        EXPECT_EQ(f.terminate.calls(), 0);
    }
}

TEST(WindowsFirestoreShutdownTest, AFailedTerminationIsTriedAgainByTheNextClose)
{
    for (const Step step : {Step {1s, Outcome::fails}, Step {0s, Outcome::throwsAtOnce}}) {
        SCOPED_TRACE(step.outcome == Outcome::fails ? "fails later" : "throws at once");
        // The termination script has two steps: the first call fails and the second succeeds after
        // one second.
        ShutdownFixture f({{0s, Outcome::succeeds}}, {step, {1s, Outcome::succeeds}});
        auto initialized = startTask(f.shutdown.initialize());
        ASSERT_TRUE(waitUntil([&] { return initialized->done(); }));

        auto first = startTask(f.shutdown.close());
        // Advances one second for the late failure and nothing for the immediate throw.
        f.clock.advance(step.duration);
        ASSERT_TRUE(waitUntil([&] { return first->done(); }));
        EXPECT_TRUE(first->error());

        auto second = startTask(f.shutdown.close());
        f.clock.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return second->done(); }));
        EXPECT_FALSE(second->error());
        // Unlike a finished close, a failed one is not remembered, so the second request makes a
        // second call.
        EXPECT_EQ(f.terminate.calls(), 2);
    }
}

} // namespace
} // namespace parvelo::windows_firestore_shutdown_test
