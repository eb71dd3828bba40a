#pragma once

#include <QCoroTask>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace parvelo {

/// What a task ended with: its value, or the exception it threw.
template<typename T = void>
class Outcome
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    static Outcome succeeded(Stored value = {}) { return Outcome(std::move(value), nullptr); }
    static Outcome failed(std::exception_ptr error) { return Outcome(std::nullopt, error); }

    explicit operator bool() const noexcept { return !_error; }
    /// The exception, or null when the task succeeded.
    const std::exception_ptr &error() const noexcept { return _error; }

    /// The value; rethrows the exception.
    decltype(auto) value() const &
    {
        if (_error)
            std::rethrow_exception(_error);
        if constexpr (!std::is_void_v<T>)
            return static_cast<const T &>(*_value);
    }
    decltype(auto) value() &&
    {
        if (_error)
            std::rethrow_exception(_error);
        if constexpr (!std::is_void_v<T>)
            return T(std::move(*_value));
    }

private:
    Outcome(std::optional<Stored> value, std::exception_ptr error)
        : _value(std::move(value))
        , _error(std::move(error))
    { }

    std::optional<Stored> _value;
    std::exception_ptr _error;
};

/// `read(failure)` when `error` holds an `E` (or a failure derived from one); none for any
/// other failure or for none at all. Sorts a failure into the text a screen shows without a
/// try block in every screen; `read` sees the whole failure, so `what()` is the thrown one's.
template<typename E, typename Read>
requires std::invocable<Read &, const E &>
auto readFailure(const std::exception_ptr &error, Read read)
    -> std::optional<std::invoke_result_t<Read &, const E &>>
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &failure) {
        return read(failure);
    } catch (...) {
        // Whatever else was thrown is simply not an E.
        return std::nullopt;
    }
}

/// A copy of the `E` that `error` holds, as readFailure() finds it.
template<typename E>
std::optional<E> failureAs(const std::exception_ptr &error)
{
    return readFailure<E>(error, [](const E &failure) { return failure; });
}

/// Awaits `task` and gives its exception as a value. C++ forbids co_await inside a catch
/// block, so code that must wait again after a failure (a retry page, a cleanup call) records
/// the failure here and acts on it afterwards.
template<typename T>
QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Outcome<T>::succeeded();
        } else {
            T value = co_await task;
            co_return Outcome<T>::succeeded(std::move(value));
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return Outcome<T>::failed(std::move(error));
}

/// Calls `start(args...)` and awaits the task it returns; a `start` that throws before it
/// returns a task (an injected operation that refuses at once) fails the same way.
template<typename Start, typename... Args>
requires std::invocable<Start &, Args &...>
    QCoro::Task<Outcome<typename std::invoke_result_t<Start &, Args &...>::value_type>>
    attempt(Start start, Args... args)
{
    using T = typename std::invoke_result_t<Start &, Args &...>::value_type;
    std::optional<QCoro::Task<T>> task;
    std::exception_ptr error;
    try {
        task.emplace(std::invoke(start, args...));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return Outcome<T>::failed(std::move(error));
    auto awaiting = attempt(std::move(*task));
    co_return co_await awaiting;
}

} // namespace parvelo
