#pragma once

#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace parvelo {

/// The computer's clock moved by an offset that a test sets: for a local cloud on its own
/// thread, which must see the same "now" as every client while a test dates one event, such as
/// a sign-in, earlier than the rest. Safe to read from any thread.
class ShiftedClock final : public Clock
{
public:
    Timestamp now() const override
    {
        return Timestamp::fromMicros(_system.now().micros() + _offsetMicros.load());
    }

    void setOffset(std::chrono::microseconds offset) { _offsetMicros.store(offset.count()); }

private:
    SystemClock _system;
    std::atomic<qint64> _offsetMicros {0};
};

} // namespace parvelo
