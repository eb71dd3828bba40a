/*
 * Drives SharedTask with a scripted operation on a manual clock, so that ends and limits fall at
 * exact moments without real waiting. Several waiters, through copies as well, must see one run of
 * the operation and the same outcome. waitFor() adds a limit for a single waiter, which ends that
 * wait and not the task.
 */
#include "platform/async/shared_task.h"

#include "platform/errors.h"
#include "support/manual_clock.h"
#include "support/run_task.h"
#include "support/scripted_operation.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo {
namespace {

using parvelo::settle;
using test::ScriptedOperation;
using test::startTask;
using test::waitUntil;
using Outcome = ScriptedOperation::Outcome;

// The function is taken by value and so lives in the coroutine frame, where its captures last as
// long as the operation is awaited.
QCoro::Task<> run(std::function<QCoro::Task<>()> operation)
{
    co_await operation();
}

TEST(SharedTaskTest, EveryWaiterBeforeAndAfterTheEndGetsTheSameResult)
{
    struct Case
    {
        const char *name;
        ScriptedOperation::Step step;
        bool fails;
    };
    const Case cases[] = {
        {"succeeds later", {3s, Outcome::succeeds}, false},
        {"fails later", {3s, Outcome::fails}, true},
        // Finished before anyone awaits it: the case that made QCoro::waitFor hang.
        {"throws before its first suspension", {0s, Outcome::throwsAtOnce}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ScriptedOperation operation(clock, {c.step});
        const SharedTask task(run(operation.operation()));
        const SharedTask copy = task;

        auto early1 = startTask(task.wait());
        auto early2 = startTask(copy.wait());
        // Reaches the end of the 3 s steps; the step that throws at once needs no time.
        clock.advance(3s);
        ASSERT_TRUE(waitUntil([&] { return early1->done() && early2->done(); }));
        // Started only after both early waiters are done, so it meets a task that has already
        // ended.
        auto late = startTask(copy.wait());
        ASSERT_TRUE(waitUntil([&] { return late->done(); }));

        EXPECT_TRUE(task.isFinished());
        EXPECT_EQ(task.hasFailed(), c.fails);
        for (const auto &outcome : {early1, early2, late})
            EXPECT_EQ(outcome->error() != nullptr, c.fails);
        // Three waits through two copies still share a single run.
        EXPECT_EQ(operation.calls(), 1);
    }
}

TEST(SharedTaskTest, WaitForGivesUpAtTheLimitWhileTheTaskRunsOn)
{
    ManualClock clock;
    ScriptedOperation operation(clock, {{25s, Outcome::succeeds}});
    const SharedTask task(run(operation.operation()));

    auto first = startTask(task.waitFor(clock, 20s));
    // One millisecond short of the 20 s limit; the next 1 ms reaches it.
    clock.advance(19'999ms);
    settle();
    EXPECT_FALSE(first->done());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return first->done(); }));
    EXPECT_EQ(first->result(), false);
    EXPECT_FALSE(task.isFinished());

    // A fresh limit for the next waiter; the task's own end wins and its timer goes.
    auto second = startTask(task.waitFor(clock, 20s));
    // The clock stands at 20 s, so this reaches the operation's end at 25 s, well before the
    // second limit at 40 s.
    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return second->done(); }));
    EXPECT_EQ(second->result(), true);
    EXPECT_EQ(clock.activeTimerCount(), 0);
    EXPECT_EQ(operation.calls(), 1);
}

TEST(SharedTaskTest, WaitForRethrowsAFailureWithinTheLimit)
{
    ManualClock clock;
    ScriptedOperation operation(clock, {{2s, Outcome::fails}});
    const SharedTask task(run(operation.operation()));

    auto waiting = startTask(task.waitFor(clock, 20s));
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return waiting->done(); }));
    ASSERT_TRUE(waiting->error());
    EXPECT_THROW(std::rethrow_exception(waiting->error()), StateError);
    // The failure came at 2 s, so the limit's timer must be gone and not linger until 20 s.
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

} // namespace
} // namespace parvelo
