#pragma once

#include "platform/async/attempt.h"

#include <QCoroTask>

#include <chrono>
// moc cannot parse the standard library's <coroutine>; it needs none of this file.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace parvelo {

class TimerFactory;

namespace detail {

/// The part of a completion's shared state that does not depend on the value's type.
class CompletionCore : public std::enable_shared_from_this<CompletionCore>
{
public:
    bool done = false;
    std::exception_ptr error;

    /// Marks the outcome as decided and resumes the waiters later on the event loop.
    void finish();
    void addWaiter(std::coroutine_handle<> waiter) { _waiters.push_back(waiter); }
    /// Drops `waiter` if it still waits; true when it did.
    bool forget(std::coroutine_handle<> waiter);

private:
    void resumeWaiters();

    std::vector<std::coroutine_handle<>> _waiters;
};

/// Registers one suspended coroutine and forgets it again if its frame is destroyed while it
/// waits, so that no resume ever reaches a dead frame.
class CompletionWait
{
public:
    explicit CompletionWait(std::shared_ptr<CompletionCore> core)
        : _core(std::move(core))
    { }
    // QCoro copies an awaiter given as an lvalue; only the copy that suspends registers.
    CompletionWait(const CompletionWait &other)
        : _core(other._core)
    { }
    CompletionWait &operator=(const CompletionWait &) = delete;
    ~CompletionWait()
    {
        if (_waiter)
            _core->forget(_waiter);
    }

    bool await_ready() const noexcept { return _core->done; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        _waiter = waiter;
        _core->addWaiter(waiter);
    }

protected:
    void resumed() noexcept { _waiter = {}; }

private:
    std::shared_ptr<CompletionCore> _core;
    std::coroutine_handle<> _waiter;
};

QCoro::Task<bool> waitWithin(std::shared_ptr<CompletionCore> core, TimerFactory *timers,
                             std::chrono::milliseconds limit);

} // namespace detail

/// A one-time outcome that any number of coroutines await, before or after it is decided:
/// `co_await completion` gives the value, none when the producer gave up, or rethrows the
/// failure it was given. Copies share one outcome; each waiter gets its own copy of the value.
///
/// Waiters are resumed later on the event loop, never inside complete() or fail(): producers
/// complete from destructors and signal handlers (a parent window being deleted, a timer whose
/// owner the waiter may delete), where running the waiter's code would touch half-destroyed
/// objects. A waiter whose coroutine is destroyed while it waits is forgotten. A producer that
/// goes away without an outcome must give up first (complete(std::nullopt)).
template<typename T = std::monostate>
class Completion
{
public:
    bool isDone() const { return _state->done; }
    /// Decided with a failure.
    bool hasFailed() const { return _state->done && _state->error; }

    /// The first outcome decides; later calls change nothing.
    void complete(std::optional<T> value)
    {
        if (_state->done)
            return;
        _state->value = std::move(value);
        _state->finish();
    }
    void complete() requires std::is_same_v<T, std::monostate> { complete(std::monostate {}); }
    void fail(std::exception_ptr error)
    {
        if (_state->done)
            return;
        _state->error = std::move(error);
        _state->finish();
    }

    auto operator co_await() const
    {
        class Awaiter : public detail::CompletionWait
        {
        public:
            explicit Awaiter(std::shared_ptr<State> state)
                : CompletionWait(state)
                , _state(std::move(state))
            { }
            std::optional<T> await_resume()
            {
                resumed();
                if (_state->error)
                    std::rethrow_exception(_state->error);
                return _state->value;
            }

        private:
            std::shared_ptr<State> _state;
        };
        return Awaiter(_state);
    }

    /// Waits at most `limit` on a timer from `timers`: true when the outcome came in time (a
    /// failure is rethrown), false when the limit came first. `timers` must outlive the wait.
    QCoro::Task<bool> waitFor(TimerFactory &timers, std::chrono::milliseconds limit) const
    {
        return detail::waitWithin(_state, &timers, limit);
    }

private:
    struct State : detail::CompletionCore
    {
        std::optional<T> value;
    };

    std::shared_ptr<State> _state = std::make_shared<State>();
};

namespace detail {
template<typename T>
using CompletionOf = Completion<std::conditional_t<std::is_void_v<T>, std::monostate, T>>;

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> task, CompletionOf<T> outcome)
{
    auto running = attempt(std::move(task));
    auto ended = co_await running;
    if (!ended)
        outcome.fail(ended.error());
    else if constexpr (std::is_void_v<T>)
        outcome.complete();
    else
        outcome.complete(std::move(ended).value());
}
} // namespace detail

/// Shares a started task's outcome among any number of callers, before or after it ends. A
/// QCoro task has one awaiter and cannot be awaited again once consumed; operations that
/// several callers share (one start-up attempt, one shutdown) keep their outcome here. The
/// task runs on when every copy of the completion is gone.
template<typename T>
detail::CompletionOf<T> share(QCoro::Task<T> task)
{
    detail::CompletionOf<T> outcome;
    detail::settle(std::move(task), outcome);
    return outcome;
}

} // namespace parvelo
