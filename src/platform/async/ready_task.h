#pragma once

#include <QCoroTask>

namespace parvelo {

/// A task that has already ended: for a call that has nothing to wait for, or whose answer is
/// known at once.
inline QCoro::Task<> readyTask()
{
    co_return;
}

template<typename T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

} // namespace parvelo
