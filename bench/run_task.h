#pragma once

// Drives a coroutine to its end from the plain code of a benchmark program.

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace parvelo::bench {

namespace detail {

template<typename T>
struct Outcome
{
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
QCoro::Task<void> follow(QCoro::Task<T> task, Outcome<T> *outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome->value.emplace(co_await task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

/// Runs the event loop until `task` has ended; returns its value or rethrows its exception.
template<typename T>
T run(QCoro::Task<T> task)
{
    detail::Outcome<T> outcome;
    auto driving = detail::follow(std::move(task), &outcome);
    while (!outcome.done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace parvelo::bench
