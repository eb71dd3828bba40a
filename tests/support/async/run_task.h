#pragma once

#include "support/async/wait_until.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

namespace parvelo::test {

/// Starts following `task` without blocking; the probe tells when it has ended.
template<typename T>
std::shared_ptr<TaskProbe<T>> startTask(QCoro::Task<T> task)
{
    return std::make_shared<TaskProbe<T>>(std::move(task));
}

/// Runs the event loop until `task` has ended and returns its result or rethrows its
/// exception (QCoro::waitFor would wait for ever on a task that has already ended). A task
/// that does not end within `limit` is a std::runtime_error.
template<typename T>
auto runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const TaskProbe<T> probe(std::move(task));
    if (!waitUntil([&] { return probe.done(); }, limit))
        throw std::runtime_error("the task did not finish in time");
    return probe.result();
}

} // namespace parvelo::test
