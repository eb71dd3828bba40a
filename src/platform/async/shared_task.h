#pragma once

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>

namespace parvelo {

class TimerFactory;

/// A started task that any number of callers can await, before or after it has finished.
///
/// A QCoro task has one awaiter and cannot be awaited again once consumed; operations that
/// several callers share (one start-up attempt, one shutdown) keep their result here. The
/// task keeps running when every SharedTask copy is gone. Copies share one result.
class SharedTask final
{
public:
    explicit SharedTask(QCoro::Task<> task);

    bool isFinished() const;
    /// Finished with an exception.
    bool hasFailed() const;

    /// Completes when the task has finished; rethrows its failure.
    QCoro::Task<> wait() const;

    /// Waits at most `limit` on a timer from `timers`: true when the task finished in time
    /// (its failure is rethrown), false when the limit was reached first. The task itself
    /// keeps running. `timers` must outlive the wait.
    QCoro::Task<bool> waitFor(TimerFactory &timers, std::chrono::milliseconds limit) const;

    /// The result that the copies share; opaque outside shared_task.cpp.
    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace parvelo
