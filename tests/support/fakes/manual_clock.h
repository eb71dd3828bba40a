#pragma once

#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace parvelo {

class ManualTimer;

/// A clock and timer factory that move only when a test says so (ManualStopwatch below
/// follows its elapsed time).
///
/// advance() fires every timer that falls due, in deadline order, with now() set to each
/// deadline as it fires. Like real timers, these follow elapsed time: setNow() moves the
/// wall clock without firing anything.
class ManualClock final : public Clock, public TimerFactory
{
public:
    explicit ManualClock(Timestamp now = Timestamp());
    ~ManualClock() override;
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    Timestamp now() const override { return _now; }
    Timer *createTimer(QObject *parent = nullptr) override;

    /// Moves time forward, firing the timers that fall due. Timers that the timeout handlers
    /// start, restart or stop are honoured within the same call. A repeating zero-interval
    /// timer fires once per call. Negative durations and calls from a timeout handler are
    /// refused with a StateError.
    void advance(std::chrono::microseconds duration);
    /// Sets the wall clock, as when the computer's clock is changed; no timer fires.
    void setNow(Timestamp now) { _now = now; }

    /// Elapsed time so far: what advance() moved, and nothing of setNow().
    std::chrono::microseconds elapsed() const { return std::chrono::microseconds(_elapsed); }

    /// Timers that are running.
    int activeTimerCount() const;
    /// Time until the next timer falls due, if any runs.
    std::optional<std::chrono::microseconds> untilNextTimeout() const;

private:
    friend class ManualTimer;

    ManualTimer *nextDue(std::int64_t until) const;

    Timestamp _now;
    std::int64_t _elapsed = 0; // microseconds of elapsed time, which timers follow
    std::uint64_t _sequence = 0; // orders timers with equal deadlines by when they were armed
    std::uint64_t _pass = 0;
    bool _advancing = false;
    std::vector<ManualTimer *> _timers;
};

/// A stopwatch that moves only when a test says so.
///
/// On its own it moves by advance(). Built over a ManualClock it follows that clock's elapsed
/// time instead, so that its readings agree with the clock's timers, while setNow() on the
/// clock (a changed wall clock) leaves it where it is, as a real monotonic clock would.
class ManualStopwatch final : public Stopwatch
{
public:
    explicit ManualStopwatch(std::chrono::microseconds start = std::chrono::microseconds(0));
    explicit ManualStopwatch(const ManualClock &follows);

    std::chrono::microseconds elapsed() const override;

    /// Moves the reading forward. A negative duration, or any call while it follows a clock,
    /// is refused with a StateError: a monotonic clock never runs back.
    void advance(std::chrono::microseconds duration);

private:
    const ManualClock *_follows = nullptr;
    std::chrono::microseconds _elapsed;
};

} // namespace parvelo
