#pragma once

// The longest stall of the thread that runs the event loop, for the benches that load it.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <optional>

#if defined(Q_OS_LINUX)
#include <time.h>
#endif

namespace parvelo::bench {

/// Milliseconds of CPU this thread has used; none where the platform does not tell.
std::optional<double> threadCpuMs()
{
#if defined(Q_OS_LINUX)
    timespec now {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
#endif
    return std::nullopt;
}

/// The largest gap between two ticks of a 1 ms timer on this thread, and the largest CPU time
/// the thread itself used within one gap: on a loaded machine a gap is partly the wait for a
/// CPU, which the second figure leaves out.
class StallMeter
{
public:
    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            const qint64 now = _clock.nsecsElapsed();
            const double gap = double(now - _last) / 1e6;
            _last = now;
            _longest = std::max(_longest, gap);
            if (gap > 16.0)
                ++_overFrame;
            const auto cpu = threadCpuMs();
            if (cpu && _lastCpu)
                _longestBusy = std::max(_longestBusy, *cpu - *_lastCpu);
            _lastCpu = cpu;
        });
    }
    void start()
    {
        _longest = 0;
        _longestBusy = 0;
        _overFrame = 0;
        _clock.start();
        _last = 0;
        _lastCpu = threadCpuMs();
        _timer.start();
    }
    void stop() { _timer.stop(); }
    double longest() const { return _longest; }
    /// None where the thread's CPU time is not known.
    std::optional<double> longestBusy() const
    {
        return _lastCpu ? std::optional<double>(_longestBusy) : std::nullopt;
    }
    int overFrame() const { return _overFrame; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    std::optional<double> _lastCpu;
    double _longest = 0;
    double _longestBusy = 0;
    int _overFrame = 0;
};

} // namespace parvelo::bench
