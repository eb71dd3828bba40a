#pragma once

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace parvelo {

/// Runs the event loop, deferred deletions included, until `condition` holds or `timeout`
/// has passed; returns whether it holds. No sleeping: the loop waits for events.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

/// Runs the event loop until every deleteLater() that is due has run.
void flushDeferredDeletes();

/// Runs the events queued now and those they queue in turn, a bounded number of rounds:
/// enough to see that something did NOT happen after a clock step.
void settle(int rounds = 20);

/// Follows a task that the test drives with the event loop (QCoro::waitFor hangs on a task
/// that has already finished):
///
///     TaskProbe probe(openSomething());
///     ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
///     EXPECT_EQ(probe.result(), ...);
template<typename T>
class TaskProbe
{
public:
    explicit TaskProbe(QCoro::Task<T> task) { follow(std::move(task), _state); }

    bool done() const { return _state->done; }
    /// The task's exception, or null. Only meaningful once done().
    std::exception_ptr error() const { return _state->error; }

    /// The task's value; rethrows its exception. Only once done().
    auto result() const
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>)
            return *_state->value;
    }

private:
    struct State
    {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    };

    static QCoro::Task<> follow(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

namespace test {
using parvelo::waitUntil;
} // namespace test

} // namespace parvelo
