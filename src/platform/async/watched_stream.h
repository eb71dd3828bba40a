#pragma once

#include "platform/subscription.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace parvelo {

class Timer;
class TimerFactory;

/// The untyped half of WatchedStream: the subscription, its generation and the watchdog.
class WatchedStreamBase
{
public:
    /// Where the stream stands, for the page that shows it.
    enum class Phase {
        /// Subscribed, with no answer yet and the watchdog still running.
        loading,
        /// No answer within the time limit; a late answer still moves on.
        timedOut,
        /// The stream failed, or could not be started.
        failed,
        /// The last answer was a value.
        ready,
    };

    WatchedStreamBase(const WatchedStreamBase &) = delete;
    WatchedStreamBase &operator=(const WatchedStreamBase &) = delete;

    Phase phase() const;
    /// The failure, while failed.
    std::exception_ptr error() const { return _error; }
    /// Waiting for the first answer after a refresh, with the last value still held.
    bool isRefreshing() const { return _waiting && _refreshing; }
    /// Stops following: no answer lands and the watchdog stays quiet until the next start.
    void cancel();

protected:
    WatchedStreamBase(TimerFactory &timers, std::chrono::milliseconds timeout,
                      std::function<void()> changed);
    ~WatchedStreamBase();

    /// Subscribes anew; `subscribe` gets the generation that its answers must carry. A fresh
    /// start begins a new generation, so that late answers of the old subscription are dropped.
    void begin(bool fresh, const std::function<Subscription(std::uint64_t)> &subscribe);
    /// Takes an answer of `generation`: false when it belongs to an older subscription.
    bool accept(std::uint64_t generation, std::exception_ptr error);
    void notifyChanged() { _changed(); }

private:
    std::unique_ptr<Timer> _watchdog;
    std::chrono::milliseconds _timeout;
    std::function<void()> _changed;
    Subscription _subscription;
    std::uint64_t _generation = 0;
    bool _waiting = true;
    bool _timedOut = false;
    bool _refreshing = false;
    std::exception_ptr _error;
};

/// Follows one stream for a live page: subscribes, starts a watchdog, keeps the last value or
/// the failure, and tells the page after every change, which then shows loading, the value
/// or a recovery page by phase(). Answers of an older subscription never land.
///
/// The stream delivers through a Sink, later on the event loop; the subscribe function may
/// also throw, which counts as a failed stream.
template<typename T>
class WatchedStream final : public WatchedStreamBase
{
public:
    /// Hands the answers of one subscription to its watch; cheap to copy.
    class Sink
    {
    public:
        void next(T value) const { _watch->_deliver(_generation, std::move(value), nullptr); }
        void fail(std::exception_ptr error) const
        {
            _watch->_deliver(_generation, std::nullopt, std::move(error));
        }

    private:
        friend class WatchedStream;
        Sink(WatchedStream *watch, std::uint64_t generation)
            : _watch(watch)
            , _generation(generation)
        { }

        WatchedStream *_watch;
        std::uint64_t _generation;
    };
    using Subscribe = std::function<Subscription(Sink)>;

    /// Nothing is subscribed before start(). `timers` must outlive the watch; `changed` runs
    /// after every change of phase or value.
    WatchedStream(TimerFactory &timers, std::chrono::milliseconds timeout, Subscribe subscribe,
                  std::function<void()> changed)
        : WatchedStreamBase(timers, timeout, std::move(changed))
        , _subscribe(std::move(subscribe))
    { }

    /// Subscribes anew and forgets the last value (the first start, and every retry).
    void start()
    {
        _value.reset();
        begin(true,
              [this](std::uint64_t generation) { return _subscribe(Sink(this, generation)); });
    }

    /// Subscribes anew but keeps the last value until the new subscription answers, for a
    /// page that may stay open meanwhile.
    void refresh()
    {
        begin(false,
              [this](std::uint64_t generation) { return _subscribe(Sink(this, generation)); });
    }

    /// The last value; a failure keeps it, start() forgets it.
    const std::optional<T> &value() const { return _value; }

private:
    void _deliver(std::uint64_t generation, std::optional<T> value, std::exception_ptr error)
    {
        if (!accept(generation, std::move(error)))
            return;
        if (value)
            _value = std::move(value);
        notifyChanged();
    }

    Subscribe _subscribe;
    std::optional<T> _value;
};

} // namespace parvelo
