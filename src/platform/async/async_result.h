#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace parvelo::detail {

/// A one-shot result that one coroutine awaits and another part of the store completes.
/// The waiter is resumed later on the event loop, never inside resolve() or reject(), so
/// that completing a write cannot run the caller's code in the middle of the store's own.
template<typename T = std::monostate>
class AsyncResult
{
public:
    AsyncResult()
        : _state(std::make_shared<State>())
    { }

    bool isDone() const { return _state->done; }

    void resolve(T value)
    {
        if (_state->done)
            return;
        _state->value.emplace(std::move(value));
        finish();
    }

    void reject(std::exception_ptr error)
    {
        if (_state->done)
            return;
        _state->error = std::move(error);
        finish();
    }

    auto operator co_await() const
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiter = waiter; }
            T await_resume()
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                return std::move(*state->value);
            }
        };
        return Awaiter {_state};
    }

private:
    struct State
    {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

    void finish()
    {
        _state->done = true;
        if (auto waiter = std::exchange(_state->waiter, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> _state;
};

} // namespace parvelo::detail
