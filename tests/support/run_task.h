#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace parvelo::test {

/// Runs queued deliveries until `done` holds or `limit` passes; true when it held.
inline bool waitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

/// The outcome of a started task, filled in when it ends.
template<typename T>
struct TaskProbe
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    /// The value, or the task's exception rethrown. Only once done.
    Value get() const
    {
        if (!done)
            throw std::logic_error("the task has not finished");
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
};

namespace detail {

template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskProbe<T>> probe)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            probe->value.emplace();
        } else {
            auto value = co_await std::move(task);
            probe->value.emplace(std::move(value));
        }
    } catch (...) {
        probe->error = std::current_exception();
    }
    probe->done = true;
}

} // namespace detail

/// Starts following `task` without blocking; the probe reports when it ends. (Blocking
/// helpers that wait on a task that already finished hang for ever in QCoro 0.8.)
template<typename T>
std::shared_ptr<TaskProbe<T>> startTask(QCoro::Task<T> task)
{
    auto probe = std::make_shared<TaskProbe<T>>();
    detail::drive(std::move(task), probe);
    return probe;
}

/// Runs `task` on the event loop until it ends; returns its value or rethrows its error.
/// A task that does not end within `limit` is a std::runtime_error.
template<typename T>
auto runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto probe = startTask(std::move(task));
    if (!waitUntil([&] { return probe->done; }, limit))
        throw std::runtime_error("the task did not finish in time");
    if constexpr (std::is_void_v<T>)
        probe->get();
    else
        return probe->get();
}

} // namespace parvelo::test
