#pragma once

#include "support/run_task.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

namespace parvelo::test {

/// Starts `task` and returns what becomes of it, for tests that move a manual clock while
/// the task waits.
template<typename T>
std::shared_ptr<detail::TaskOutcome<T>> startTask(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::drive(std::move(task), outcome);
    return outcome;
}

/// Runs the events queued now and those they queue in turn, a bounded number of rounds:
/// enough to see that something did NOT happen after a clock step.
inline void settle(int rounds = 20)
{
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace parvelo::test
