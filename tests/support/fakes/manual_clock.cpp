/*
 * Drives timers from a counter of elapsed microseconds instead of the event loop. Timers register
 * with the clock on creation and carry their own deadline and arming order; advance() keeps asking
 * nextDue() for the earliest, moves wall time and elapsed time to its deadline and emits its
 * timeout before looking again. Clock and timers hold plain pointers to each other, so both
 * destructors cut the link.
 */
#include "support/fakes/manual_clock.h"

#include "platform/errors.h"

#include <algorithm>

namespace parvelo {

class ManualTimer final : public Timer
{
public:
    ManualTimer(ManualClock *clock, QObject *parent)
        : Timer(parent)
        , _clock(clock)
    { }

    ~ManualTimer() override
    {
        // Null once the clock is gone; otherwise the timer must leave the list, or nextDue() would
        // read a deleted object.
        if (_clock)
            std::erase(_clock->_timers, this);
    }

    void start(std::chrono::milliseconds interval) override
    {
        checkInterval(interval);
        _active = true;
        _repeating = !isSingleShot();
        _interval = std::chrono::microseconds(interval).count();
        if (_clock) {
            // Counts from elapsed time at this call, so a restart replaces the old deadline:
            // start(10 ms) at 0 and again at 4 ms falls due at 14 ms.
            _deadline = _clock->_elapsed + _interval;
            _order = ++_clock->_sequence;
        }
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

private:
    friend class ManualClock;

    ManualClock *_clock;
    bool _active = false;
    bool _repeating = false;
    std::int64_t _interval = 0;
    std::int64_t _deadline = 0;
    std::uint64_t _order = 0;
    // The pass and instant of the last timeout: a timer due again at the same instant waits
    // for the next advance(), as a zero-interval timer waits for the next event-loop turn.
    std::uint64_t _firedPass = 0;
    std::int64_t _firedAt = 0;
};

ManualClock::ManualClock(Timestamp now)
    : _now(now)
{ }

ManualClock::~ManualClock()
{
    // Timers may outlive the clock, and their destructors must not reach back into it.
    for (ManualTimer *timer : _timers)
        timer->_clock = nullptr;
}

Timer *ManualClock::createTimer(QObject *parent)
{
    auto *timer = new ManualTimer(this, parent);
    _timers.push_back(timer);
    return timer;
}

ManualTimer *ManualClock::nextDue(std::int64_t until) const
{
    ManualTimer *next = nullptr;
    for (ManualTimer *timer : _timers) {
        if (!timer->_active || timer->_deadline > until)
            continue;
        if (timer->_firedPass == _pass && timer->_firedAt == timer->_deadline)
            continue;
        // Equal deadlines go to the timer armed first, which has the lower order.
        if (!next || timer->_deadline < next->_deadline
            || (timer->_deadline == next->_deadline && timer->_order < next->_order))
            next = timer;
    }
    return next;
}

void ManualClock::advance(std::chrono::microseconds duration)
{
    if (duration.count() < 0)
        throw StateError(QStringLiteral("ManualClock cannot go back; use setNow()."));
    if (_advancing)
        throw StateError(QStringLiteral("ManualClock::advance() called from a timeout."));
    _advancing = true;
    // Clears the flag even when a timeout handler throws, so that later advances are not refused.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset {_advancing};

    // Passes count from 1, so a timer that has never fired, with pass 0, is not held back at
    // instant 0.
    ++_pass;
    const std::int64_t target = _elapsed + duration.count();
    // Searched afresh each round because handlers may change the timers. With a repeating 10 ms
    // timer armed at 0, advance(25 ms) fires at 10 and 20, then the remaining 5 ms are added
    // below.
    while (ManualTimer *timer = nextDue(target)) {
        // Moved by a difference, so a setNow() made in a handler is kept.
        _now = _now + std::chrono::microseconds(timer->_deadline - _elapsed);
        _elapsed = timer->_deadline;
        timer->_firedPass = _pass;
        timer->_firedAt = _elapsed;
        // Re-arm before the timeout so that a handler's stop() or start() wins.
        if (timer->_repeating) {
            timer->_deadline += timer->_interval;
            timer->_order = ++_sequence;
        } else {
            timer->_active = false;
        }
        Q_EMIT timer->timeout(); // the handler may delete the timer
    }
    _now = _now + std::chrono::microseconds(target - _elapsed);
    _elapsed = target;
}

int ManualClock::activeTimerCount() const
{
    return int(std::count_if(_timers.begin(), _timers.end(),
                             [](const ManualTimer *timer) { return timer->_active; }));
}

std::optional<std::chrono::microseconds> ManualClock::untilNextTimeout() const
{
    std::optional<std::chrono::microseconds> next;
    for (const ManualTimer *timer : _timers) {
        if (!timer->_active)
            continue;
        // Zero for a zero-interval timer that waits for the next advance().
        const auto remaining = std::chrono::microseconds(timer->_deadline - _elapsed);
        if (!next || remaining < *next)
            next = remaining;
    }
    return next;
}

ManualStopwatch::ManualStopwatch(std::chrono::microseconds start)
    : _elapsed(start)
{ }

ManualStopwatch::ManualStopwatch(const ManualClock &follows)
    : _follows(&follows)
    , _elapsed(0)
{ }

std::chrono::microseconds ManualStopwatch::elapsed() const
{
    return _follows ? _follows->elapsed() : _elapsed;
}

void ManualStopwatch::advance(std::chrono::microseconds duration)
{
    if (_follows)
        throw StateError(
            QStringLiteral("This stopwatch follows a manual clock; advance the clock."));
    if (duration.count() < 0)
        throw StateError(QStringLiteral("A stopwatch cannot run back."));
    _elapsed += duration;
}

} // namespace parvelo
