#pragma once

#include "platform/stopwatch.h"

#include <chrono>
#include <memory>

namespace parvelo::test {

/// Monotonic time that moves only when the test says so; every stopwatch it starts counts
/// from the moment it was started.
class FakeStopwatches
{
public:
    void advance(std::chrono::milliseconds duration) { *_now += duration.count(); }

    StopwatchStarter starter() const
    {
        return [now = _now] { return std::make_unique<Started>(now); };
    }

private:
    class Started final : public Stopwatch
    {
    public:
        explicit Started(std::shared_ptr<const qint64> now)
            : _now(std::move(now))
            , _start(*_now)
        { }
        qint64 elapsedMs() const override { return *_now - _start; }

    private:
        std::shared_ptr<const qint64> _now;
        qint64 _start;
    };

    std::shared_ptr<qint64> _now = std::make_shared<qint64>(0);
};

} // namespace parvelo::test
