/*
 * Tracks one wait for a stream's answer. begin() resets the flags and subscribes, accept() ends
 * the wait when an answer carries the current generation, and the watchdog marks a wait that lasts
 * too long. phase() is worked out from the flags these leave behind.
 */
#include "platform/async/watched_stream.h"

#include "platform/clock.h"

namespace parvelo {

WatchedStreamBase::WatchedStreamBase(TimerFactory &timers, std::chrono::milliseconds timeout,
                                     std::function<void()> changed)
    : _watchdog(timers.createTimer())
    , _timeout(timeout)
    , _changed(std::move(changed))
{
    _watchdog->setSingleShot(true);
    QObject::connect(_watchdog.get(), &Timer::timeout, _watchdog.get(), [this] {
        _timedOut = true;
        _changed();
    });
}

WatchedStreamBase::~WatchedStreamBase()
{
    _subscription.cancel();
}

WatchedStreamBase::Phase WatchedStreamBase::phase() const
{
    if (_error)
        return Phase::failed;
    if (_waiting)
        return _timedOut ? Phase::timedOut : Phase::loading;
    return Phase::ready;
}

void WatchedStreamBase::cancel()
{
    // Answers already on their way carry the old number, so accept() refuses them.
    ++_generation;
    _subscription.cancel();
    _watchdog->stop();
}

void WatchedStreamBase::begin(bool fresh,
                              const std::function<Subscription(std::uint64_t)> &subscribe)
{
    _watchdog->stop();
    _timedOut = false;
    _refreshing = !fresh;
    // A refresh stays in the generation: the value it keeps is still the stream's own.
    if (fresh)
        ++_generation;
    _waiting = true;
    _error = nullptr;
    _subscription.cancel();

    const std::uint64_t generation = _generation;
    try {
        _subscription = subscribe(generation);
    } catch (...) {
        if (accept(generation, std::current_exception()))
            _changed();
    }
    // A subscribe that threw has already ended the wait through accept(), and then there is
    // nothing left to time.
    if (_waiting)
        _watchdog->start(_timeout);
    _changed();
}

bool WatchedStreamBase::accept(std::uint64_t generation, std::exception_ptr error)
{
    // Two fresh starts use generations 1 and 2, so an answer carrying 1 is refused after the
    // second.
    if (generation != _generation)
        return false;
    _watchdog->stop();
    _refreshing = false;
    _waiting = false;
    _error = std::move(error);
    return true;
}

} // namespace parvelo
