#pragma once

// moc cannot parse the standard library's <coroutine>; it needs none of this file.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <memory>
#include <optional>
#include <utility>

namespace parvelo {

namespace detail {
/// Resumes `waiter` from the event loop.
void resumeLater(std::coroutine_handle<> waiter);
} // namespace detail

/// A one-time outcome that one coroutine awaits: `co_await completion` gives the value, or
/// none when the producer gave up.
///
/// The waiter is resumed later on the event loop, never inside complete(): producers complete
/// from destructors and signal handlers (a parent window being deleted), where running the
/// waiter's code would touch half-destroyed objects. Copies share one outcome.
template<typename T>
class Completion
{
public:
    bool isDone() const { return _state->done; }

    /// The first call decides the outcome; later calls change nothing.
    void complete(std::optional<T> value)
    {
        if (_state->done)
            return;
        _state->done = true;
        _state->value = std::move(value);
        if (auto waiter = std::exchange(_state->waiter, {}))
            detail::resumeLater(waiter);
    }

    bool await_ready() const noexcept { return _state->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { _state->waiter = waiter; }
    std::optional<T> await_resume() { return std::move(_state->value); }

private:
    struct State
    {
        bool done = false;
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace parvelo
