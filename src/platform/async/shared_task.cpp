/*
 * Runs one task to its end and hands its outcome to any number of waiters through a State they
 * share. drive() awaits the task, records a failure, sets finished and then calls the listeners
 * that suspended waiters left in the State, while later waiters see finished and never suspend.
 * The State has no lock, so the task and its waiters must stay on one thread.
 */
#include "platform/async/shared_task.h"

#include "platform/clock.h"

#include <coroutine>
#include <functional>
#include <utility>
#include <vector>

namespace parvelo {

struct SharedTask::State
{
    bool finished = false;
    std::exception_ptr failure;
    std::vector<std::function<void()>> listeners;
};

namespace {

using State = SharedTask::State;

QCoro::Task<> drive(QCoro::Task<> task, std::shared_ptr<State> state)
{
    try {
        co_await task;
    } catch (...) {
        state->failure = std::current_exception();
    }
    // Set before the listeners run, because a resumed waitOnFor() reads it at once to tell an
    // ended task from a timeout.
    state->finished = true;
    // A listener may add listeners to another task or drop the last copy of this one.
    const auto listeners = std::exchange(state->listeners, {});
    for (const auto &listener : listeners)
        listener();
}

/// Resumes the awaiting coroutine when the task finishes, or when `timer` fires first.
class FinishedOrTimeout
{
public:
    FinishedOrTimeout(std::shared_ptr<State> state, Timer *timer, std::chrono::milliseconds limit)
        : _state(std::move(state))
        , _timer(timer)
        , _limit(limit)
    { }

    bool await_ready() const noexcept { return _state->finished; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Whichever comes second must not resume a coroutine that has already moved on.
        auto resumed = std::make_shared<bool>(false);
        auto resume = [waiter, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            waiter.resume();
        };
        if (_timer) {
            // Started first: a refused interval must leave no listener behind.
            QObject::connect(_timer, &Timer::timeout, _timer, resume);
            _timer->start(_limit);
        }
        // After a timeout this listener stays until the task ends: with a limit of 50 ms and a
        // task of 80 ms, the timer resumes the waiter at 50, and the call at 80 finds the flag set
        // and does nothing.
        _state->listeners.emplace_back(resume);
    }

    void await_resume() const noexcept { }

private:
    std::shared_ptr<State> _state;
    Timer *_timer;
    std::chrono::milliseconds _limit;
};

QCoro::Task<> waitOn(std::shared_ptr<State> state)
{
    co_await FinishedOrTimeout(state, nullptr, {});
    if (state->failure)
        std::rethrow_exception(state->failure);
}

QCoro::Task<bool> waitOnFor(std::shared_ptr<State> state, TimerFactory *timers,
                            std::chrono::milliseconds limit)
{
    if (!state->finished) {
        const std::unique_ptr<Timer> timer(timers->createTimer());
        timer->setSingleShot(true);
        co_await FinishedOrTimeout(state, timer.get(), limit);
        if (!state->finished)
            co_return false;
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    co_return true;
}

} // namespace

SharedTask::SharedTask(QCoro::Task<> task)
    : _state(std::make_shared<State>())
{
    // drive() holds its own reference to the state, so it can still store the outcome when every
    // copy is gone.
    drive(std::move(task), _state);
}

bool SharedTask::isFinished() const
{
    return _state->finished;
}

bool SharedTask::hasFailed() const
{
    return _state->finished && _state->failure;
}

QCoro::Task<> SharedTask::wait() const
{
    return waitOn(_state);
}

QCoro::Task<bool> SharedTask::waitFor(TimerFactory &timers, std::chrono::milliseconds limit) const
{
    return waitOnFor(_state, &timers, limit);
}

} // namespace parvelo
