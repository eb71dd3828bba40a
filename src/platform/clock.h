#pragma once

#include "platform/value.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace parvelo {

/// The source of "now". Injected everywhere so that tests can set and move time.
class Clock
{
public:
    virtual ~Clock() = default;

    /// The current instant in UTC, to the microsecond.
    virtual Timestamp now() const = 0;
};

/// The computer's clock.
class SystemClock final : public Clock
{
public:
    Timestamp now() const override;
};

/// Elapsed time that setting the computer's clock does not move: for windows that must last
/// their full length even when someone sets the wall clock forward or back meanwhile.
class Stopwatch
{
public:
    virtual ~Stopwatch() = default;

    /// Time since a fixed, arbitrary start; it never decreases.
    virtual std::chrono::microseconds elapsed() const = 0;
};

/// The operating system's monotonic clock.
class SystemStopwatch final : public Stopwatch
{
public:
    std::chrono::microseconds elapsed() const override;
};

/// The program's one system stopwatch.
const Stopwatch &systemStopwatch();

/// A timer that emits timeout() after an interval, once or repeatedly.
///
/// Timers measure elapsed time, not the wall clock: one that waits for a moment of the day
/// (a midnight roll-over) should compare Clock::now() with that moment when it fires.
class Timer : public QObject
{
    Q_OBJECT

public:
    explicit Timer(QObject *parent = nullptr);

    /// Starts the timer, or restarts it when it runs: the next timeout comes `interval` from
    /// now. An interval below zero or above about 24 days is an ArgumentError.
    virtual void start(std::chrono::milliseconds interval) = 0;
    /// No timeout comes after stop(), not even one that was already due.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    /// Repeating unless set; takes effect at the next start().
    void setSingleShot(bool singleShot) { _singleShot = singleShot; }
    bool isSingleShot() const { return _singleShot; }

Q_SIGNALS:
    void timeout();

protected:
    /// Throws ArgumentError for an interval that start() does not accept.
    static void checkInterval(std::chrono::milliseconds interval);

private:
    bool _singleShot = false;
};

/// Creates timers, so that tests can replace real time with a manual clock.
class TimerFactory
{
public:
    virtual ~TimerFactory() = default;

    /// A stopped, repeating timer owned by `parent`, or by the caller when parent is null.
    virtual Timer *createTimer(QObject *parent = nullptr) = 0;
};

/// Timers on QTimer. They are precise: Qt's default coarse timers may fire 5 % early, which
/// is hours too early for a roll-over timer.
class SystemTimerFactory final : public TimerFactory
{
public:
    Timer *createTimer(QObject *parent = nullptr) override;
};

/// Resumes after `delay` on a timer from `timers`.
///
/// The timer belongs to this coroutine, so no other object's deletion can leave the caller
/// suspended for ever. The caller must still re-check its own objects (a QPointer to
/// itself) after the wait, and `timers` must outlive the wait.
QCoro::Task<> sleepFor(std::reference_wrapper<TimerFactory> timers,
                       std::chrono::milliseconds delay);

} // namespace parvelo
