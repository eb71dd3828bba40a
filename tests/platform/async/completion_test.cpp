/*
 * Checks Completion, a result that is decided once and that many coroutines can await through
 * copies sharing one state. Deciding it does not run the waiters; they resume later from the event
 * loop, which is why the tests pump the loop with waitUntil or settle before looking at results.
 * Further tests cover share(), which turns a running task into such a completion, and waitFor,
 * which limits how long one waiter waits. Time comes from a ManualClock, so timers move when a
 * test advances it.
 */
#include "platform/async/completion.h"

#include "platform/errors.h"
#include "support/async/run_task.h"
#include "support/async/scripted_operation.h"
#include "support/fakes/manual_clock.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace parvelo::completion_test {
namespace {

using parvelo::settle;
using test::ScriptedOperation;
using test::startTask;
using test::waitUntil;
using Outcome = ScriptedOperation::Outcome;

// Takes the callable by value, so it lives in this coroutine's frame until the operation it
// started has ended.
QCoro::Task<> run(std::function<QCoro::Task<>()> operation)
{
    co_await operation();
}

template<typename T>
QCoro::Task<std::optional<T>> awaitOutcome(Completion<T> completion)
{
    co_return co_await completion;
}

/// A coroutine whose frame the test destroys while it waits, as an owner dropping its work
/// would; QCoro tasks never destroy a suspended frame.
struct DroppableWait
{
    struct promise_type
    {
        DroppableWait get_return_object()
        {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        // The body runs at once up to its first suspension, so the wait is already registered when
        // the call returns.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Keeps the frame after the body has ended. That allows done() to be asked, and it leaves
        // the destroying to the test.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception() { std::terminate(); }
    };
    // Not owned: each frame must be destroyed by hand exactly once.
    std::coroutine_handle<promise_type> handle;
};

// Both parameters move into the frame and go with it, but what the callable captures by reference
// must outlive the wait.
DroppableWait waitThenRun(Completion<int> completion, std::function<void()> afterwards)
{
    co_await completion;
    afterwards();
}

TEST(CompletionTest, WaitersResumeLaterOnTheEventLoopWithTheFirstOutcome)
{
    struct Case
    {
        const char *name;
        std::function<void(Completion<int> &)> decide;
        std::optional<int> value;
        bool fails;
    };
    const Case cases[] = {
        {"a value", [](Completion<int> &c) { c.complete(7); }, 7, false},
        {"the producer gives up", [](Completion<int> &c) { c.complete(std::nullopt); },
         std::nullopt, false},
        {"a failure",
         [](Completion<int> &c) {
             c.fail(std::make_exception_ptr(StateError(QStringLiteral("Refused."))));
         },
         std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Completion<int> completion;
        const Completion<int> copy = completion;
        auto first = startTask(awaitOutcome(completion));
        auto second = startTask(awaitOutcome(copy));

        c.decide(completion);
        // Producers decide from destructors and signal handlers: no waiter runs in there.
        EXPECT_FALSE(first->done());
        EXPECT_FALSE(second->done());
        EXPECT_TRUE(copy.isDone());
        // Giving up with an empty value ends the completion without counting as a failure.
        EXPECT_EQ(copy.hasFailed(), c.fails);

        // Later outcomes change nothing.
        completion.complete(99);
        completion.fail(std::make_exception_ptr(StateError(QStringLiteral("Too late."))));

        ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
        auto late = startTask(awaitOutcome(completion));
        // Decided before it is awaited: the waiter does not suspend at all.
        ASSERT_TRUE(late->done());
        for (const auto &waiter : {first, second, late}) {
            if (c.fails) {
                EXPECT_THROW(waiter->result(), StateError);
            } else {
                EXPECT_EQ(waiter->result(), c.value);
            }
        }
    }
}

TEST(CompletionTest, AWaiterWhoseFrameIsDestroyedIsNeverResumed)
{
    Completion<int> completion;
    int resumed = 0;
    const auto dropped = waitThenRun(completion, [&] { ++resumed; });
    const auto kept = waitThenRun(completion, [&] { ++resumed; });
    // The waiter goes while still registered. If its handle stayed behind in the completion,
    // deciding would resume freed memory.
    dropped.handle.destroy();

    completion.complete(1);
    settle();
    // The 1 comes from the kept waiter.
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(kept.handle.done());
    kept.handle.destroy();
}

TEST(CompletionTest, AResumedWaiterMayDestroyAnotherWaiter)
{
    Completion<int> completion;
    int resumed = 0;
    // Declared before the first waiter because that one's callback reaches it by reference; it
    // gets its handle further down, before the completion is decided.
    DroppableWait second;
    // Has to register first, so that it resumes first and destroys the second while that one's
    // resumption is still due. In the other order both would count and resumed would be 2.
    const auto first = waitThenRun(completion, [&] {
        ++resumed;
        second.handle.destroy();
    });
    second = waitThenRun(completion, [&] { ++resumed; });

    completion.complete(1);
    settle();
    EXPECT_EQ(resumed, 1);
    // The second frame was already destroyed in the callback, so destroying it here again would be
    // an error.
    first.handle.destroy();
}

TEST(CompletionTest, EveryWaiterBeforeAndAfterTheEndGetsTheSameResult)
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
        // Sharing starts the operation once. In the third case it has already failed when share()
        // returns.
        const Completion<> task = share(run(operation.operation()));
        const Completion<> copy = task;

        auto early1 = startTask(awaitOutcome(task));
        auto early2 = startTask(awaitOutcome(copy));
        clock.advance(3s);
        ASSERT_TRUE(waitUntil([&] { return early1->done() && early2->done(); }));
        auto late = startTask(awaitOutcome(copy));
        ASSERT_TRUE(waitUntil([&] { return late->done(); }));

        EXPECT_TRUE(task.isDone());
        EXPECT_EQ(task.hasFailed(), c.fails);
        for (const auto &outcome : {early1, early2, late})
            EXPECT_EQ(outcome->error() != nullptr, c.fails);
        // Three waiters on two copies still mean a single run of the operation.
        EXPECT_EQ(operation.calls(), 1);
    }
}

// The factory is held by reference across the suspension, so it must outlive the task.
QCoro::Task<int> answerAfter(TimerFactory &timers, std::chrono::milliseconds delay, int answer)
{
    auto sleeping = sleepFor(timers, delay);
    co_await sleeping;
    co_return answer;
}

TEST(CompletionTest, ASharedTaskRunsOnWithoutCopiesAndGivesEachWaiterItsValue)
{
    ManualClock clock;
    ScriptedOperation operation(clock, {{3s, Outcome::succeeds}});
    // The returned completion is dropped at once. The operation must still reach its end, so its
    // life cannot depend on someone holding a copy.
    share(run(operation.operation()));
    clock.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return operation.finished() == 1; }));

    const Completion<int> answer = share(answerAfter(clock, 1s, 42));
    auto first = startTask(awaitOutcome(answer));
    auto second = startTask(awaitOutcome(answer));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
    EXPECT_EQ(first->result(), 42);
    EXPECT_EQ(second->result(), 42);
}

TEST(CompletionTest, WaitForGivesUpAtTheLimitWhileTheTaskRunsOn)
{
    ManualClock clock;
    ScriptedOperation operation(clock, {{25s, Outcome::succeeds}});
    const Completion<> task = share(run(operation.operation()));

    auto first = startTask(task.waitFor(clock, 20s));
    // One millisecond short of the limit, to show that the wait does not end early.
    clock.advance(19'999ms);
    settle();
    EXPECT_FALSE(first->done());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return first->done(); }));
    // Running out of time is reported as false, not as an exception, and leaves the shared task
    // untouched.
    EXPECT_EQ(first->result(), false);
    EXPECT_FALSE(task.isDone());

    // A fresh limit for the next waiter; the task's own end wins and its timer goes.
    auto second = startTask(task.waitFor(clock, 20s));
    // The clock now stands at 25s, the end of the operation, with 15s of the second limit left.
    // That unused timer must be gone, as the count of 0 below shows.
    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return second->done(); }));
    EXPECT_EQ(second->result(), true);
    EXPECT_EQ(clock.activeTimerCount(), 0);
    EXPECT_EQ(operation.calls(), 1);
}

TEST(CompletionTest, WaitForRethrowsAFailureWithinTheLimit)
{
    ManualClock clock;
    ScriptedOperation operation(clock, {{2s, Outcome::fails}});
    const Completion<> task = share(run(operation.operation()));

    auto waiting = startTask(task.waitFor(clock, 20s));
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return waiting->done(); }));
    // The failure arrives as the waiter's own error after 2 of 20 seconds, so a caller can tell it
    // from a timeout.
    ASSERT_TRUE(waiting->error());
    EXPECT_THROW(std::rethrow_exception(waiting->error()), StateError);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

} // namespace
} // namespace parvelo::completion_test
