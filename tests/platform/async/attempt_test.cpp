/*
 * Checks that attempt() turns the end of a task into an Outcome, holding either the value or the
 * exception, so that awaiting it does not throw. Failures are produced in three places: while the
 * task waits, inside the task's body, and in the call that should have returned the task. The last
 * test covers failureAs and readFailure, which look into a stored exception by type.
 */
#include "platform/async/attempt.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "support/async/run_task.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace parvelo::attempt_test {
namespace {

using test::runTask;
using test::startTask;
using test::waitUntil;

// Suspends until the completion is decided. A failure set on it is rethrown by the co_await, while
// an empty outcome becomes a StateError here, so the cases below reach attempt() by two different
// throws.
QCoro::Task<int> answerWhenDecided(Completion<int> decided)
{
    const std::optional<int> value = co_await decided;
    if (!value)
        throw StateError(QStringLiteral("The answer was withdrawn."));
    co_return *value;
}

// Rethrowing is the standard way to look inside an exception_ptr. The pointer must not be null,
// and an exception not derived from std::exception would pass through to the caller.
std::string messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    }
}

TEST(AttemptTest, GivesTheValueOrTheExceptionOfAWaitingTask)
{
    struct Case
    {
        const char *name;
        std::function<void(Completion<int> &)> decide;
        std::optional<int> value; // none: failed with `message`
        std::string message;
    };
    const Case cases[] = {
        {"a value passes through", [](Completion<int> &c) { c.complete(5); }, 5, {}},
        {"the producer's own failure",
         [](Completion<int> &c) {
             c.fail(std::make_exception_ptr(
                 StoreException(storecode::cancelled, QStringLiteral("The client closed."))));
         },
         std::nullopt, "The client closed."},
        {"the producer gives up", [](Completion<int> &c) { c.complete(std::nullopt); },
         std::nullopt, "The answer was withdrawn."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Completion<int> decided;
        // Started before the decision, so the inner task is really suspended when its value or
        // failure arrives.
        auto attempting = startTask(attempt(answerWhenDecided(decided)));
        c.decide(decided);
        ASSERT_TRUE(waitUntil([&] { return attempting->done(); }));
        // Nothing escapes the attempt itself.
        ASSERT_FALSE(attempting->error());
        const Outcome<int> outcome = attempting->result();
        EXPECT_EQ(static_cast<bool>(outcome), c.value.has_value());
        if (c.value) {
            EXPECT_FALSE(outcome.error());
            EXPECT_EQ(outcome.value(), *c.value);
        } else {
            EXPECT_EQ(messageOf(outcome.error()), c.message);
            // Reading the value of a failed outcome throws the stored failure. The StoreException
            // and the StateError are both caught as UserFacingError, so one check serves both
            // cases.
            EXPECT_THROW(outcome.value(), UserFacingError);
        }
    }
}

// The co_return makes this a coroutine even when it throws, so the exception is kept in the
// returned task and appears when that is awaited.
QCoro::Task<> finishAtOnce(bool fail)
{
    if (fail)
        throw std::runtime_error("refused");
    co_return;
}

// With no co_await or co_return this is a plain function: it throws out of the call itself and no
// task ever exists.
QCoro::Task<> refuseBeforeReturningATask(bool)
{
    throw ArgumentError(QStringLiteral("Refused at once."));
}

TEST(AttemptTest, AStartThatThrowsBeforeItsTaskIsAFailureToo)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>(bool)> start;
        bool fail;
        std::string message; // empty: succeeded
    };
    const Case cases[] = {
        {"a start that succeeds", finishAtOnce, false, {}},
        {"a task that fails", finishAtOnce, true, "refused"},
        {"a start that throws", refuseBeforeReturningATask, false, "Refused at once."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The callable and its argument are passed separately so that attempt() makes the call.
        // Written as attempt(c.start(c.fail)), the third case would throw here, before attempt()
        // was entered.
        const Outcome<> outcome = runTask(attempt(c.start, c.fail));
        EXPECT_EQ(static_cast<bool>(outcome), c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(messageOf(outcome.error()), c.message);
        }
    }
}

TEST(FailureAsTest, FindsAFailureOfItsTypeOrOfADerivedOneAndNothingElse)
{
    const auto refused = std::make_exception_ptr(StateError(QStringLiteral("Queue closed.")));
    ASSERT_TRUE(failureAs<StateError>(refused));
    EXPECT_EQ(failureAs<StateError>(refused)->message(), QStringLiteral("Queue closed."));
    EXPECT_EQ(failureAs<UserFacingError>(refused)->message(), QStringLiteral("Queue closed."));
    EXPECT_FALSE(failureAs<StoreException>(refused));

    EXPECT_FALSE(failureAs<StateError>(std::make_exception_ptr(std::runtime_error("disk"))));
    // A thrown int and the null pointer below must both give "not found" instead of throwing.
    EXPECT_FALSE(failureAs<StateError>(std::make_exception_ptr(42)));
    EXPECT_FALSE(failureAs<StateError>(std::exception_ptr()));

    // The reader sees the failure as thrown, not a copy cut down to the type asked for.
    const auto what = [](const std::exception &e) { return std::string(e.what()); };
    EXPECT_EQ(readFailure<std::exception>(refused, what), "Queue closed.");
    // No match gives an empty optional and the reader is not called.
    EXPECT_EQ(readFailure<std::exception>(std::make_exception_ptr(42), what), std::nullopt);
}

} // namespace
} // namespace parvelo::attempt_test
