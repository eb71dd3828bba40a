#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace parvelo {

/// Elapsed time since the moment it was started, on a monotonic clock: neither a change of the
/// computer's clock nor a clock that runs hours off moves it.
class Stopwatch
{
public:
    virtual ~Stopwatch() = default;

    virtual qint64 elapsedMs() const = 0;
};

/// Starts a new stopwatch; tests pass one that hands out fakes.
using StopwatchStarter = std::function<std::unique_ptr<Stopwatch>()>;

/// The system's monotonic clock.
class SteadyStopwatch final : public Stopwatch
{
public:
    SteadyStopwatch() { _timer.start(); }

    qint64 elapsedMs() const override { return _timer.elapsed(); }

    static std::unique_ptr<Stopwatch> start() { return std::make_unique<SteadyStopwatch>(); }

private:
    QElapsedTimer _timer;
};

} // namespace parvelo
