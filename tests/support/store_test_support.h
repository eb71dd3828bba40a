#pragma once

#include "platform/store/store_exception.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>

// Readable QString in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace parvelo::test {

/// Runs the event loop until `done` holds or the time limit passes; returns `done()`.
inline bool waitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTimer tick;
        tick.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(5);
        loop.exec();
    }
    return true;
}

/// Lets the queued work of the event loop run (no waiting on a clock).
inline void drainEvents()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace awaiting {
template<typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error,
                         bool *done)
{
    try {
        value->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<void> settleVoid(QCoro::Task<void> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace awaiting

/// Runs the event loop until the task ends; rethrows its exception. (QCoro::waitFor hangs on
/// a task that throws.)
template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto running = awaiting::settle(std::move(task), &value, &error, &done);
    if (!waitUntil([&] { return done; }, std::chrono::seconds(60)))
        throw std::runtime_error("the task did not end within 60 s");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    auto running = awaiting::settleVoid(std::move(task), &error, &done);
    if (!waitUntil([&] { return done; }, std::chrono::seconds(60)))
        throw std::runtime_error("the task did not end within 60 s");
    if (error)
        std::rethrow_exception(error);
}

/// The store code of the StoreException that `call` throws, "none" when it throws none.
inline QString storeCodeOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const StoreException &e) {
        return e.code();
    }
    return QStringLiteral("none");
}

} // namespace parvelo::test
