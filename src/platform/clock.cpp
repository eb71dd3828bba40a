/*
 * Backs the clock, stopwatch and timer interfaces with the standard library's clocks and QTimer.
 * Timers come from a factory, so sleepFor() runs on whichever one it is handed. The single-shot
 * flag is read inside start(), so it has to be set before that call.
 */
#include "platform/clock.h"

#include "platform/errors.h"

#include <QTimer>

#include <QCoroSignal>

#include <functional>
#include <limits>
#include <memory>

namespace parvelo {

namespace {

class QtTimer final : public Timer
{
public:
    explicit QtTimer(QObject *parent)
        : Timer(parent)
        , _timer(new QTimer(this))
    {
        _timer->setTimerType(Qt::PreciseTimer);
        connect(_timer, &QTimer::timeout, this, &Timer::timeout);
    }

    void start(std::chrono::milliseconds interval) override
    {
        // Checked before the QTimer is touched, so a refused interval leaves a running timer as it
        // was.
        checkInterval(interval);
        _timer->setSingleShot(isSingleShot());
        _timer->start(interval);
    }
    void stop() override { _timer->stop(); }
    bool isActive() const override { return _timer->isActive(); }

private:
    QTimer *_timer;
};

} // namespace

std::chrono::microseconds SystemStopwatch::elapsed() const
{
    // Counts from the steady clock's own epoch, so only the difference between two readings has a
    // meaning.
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

const Stopwatch &systemStopwatch()
{
    static const SystemStopwatch stopwatch;
    return stopwatch;
}

Timestamp SystemClock::now() const
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Timestamp::fromMicros(
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
}

Timer::Timer(QObject *parent)
    : QObject(parent)
{ }

void Timer::checkInterval(std::chrono::milliseconds interval)
{
    // QTimer keeps its interval in an int of milliseconds.
    if (interval.count() < 0 || interval.count() > std::numeric_limits<int>::max())
        throw ArgumentError(
            QStringLiteral("The timer interval %1 ms is not possible.").arg(interval.count()));
}

Timer *SystemTimerFactory::createTimer(QObject *parent)
{
    return new QtTimer(parent);
}

QCoro::Task<> sleepFor(std::reference_wrapper<TimerFactory> timers, std::chrono::milliseconds delay)
{
    const std::unique_ptr<Timer> timer(timers.get().createTimer());
    timer->setSingleShot(true);
    // A QTimer fires only from the event loop, so even a zero delay cannot time out before the
    // wait below is set up.
    timer->start(delay);
    co_await qCoro(timer.get(), &Timer::timeout);
}

} // namespace parvelo
