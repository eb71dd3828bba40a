#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <deque>
#include <utility>

namespace parvelo {

/// Lets coroutines take turns, in the order they asked, so that one operation's
/// read-modify-write of shared state never interleaves with another's.
class SerialQueue
{
public:
    SerialQueue() = default;
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    /// Held for the length of one turn; the next waiter starts when it is destroyed.
    class Turn
    {
    public:
        explicit Turn(SerialQueue *queue)
            : _queue(queue)
        { }
        Turn(Turn &&other) noexcept
            : _queue(std::exchange(other._queue, nullptr))
        { }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (_queue)
                _queue->release();
        }

    private:
        SerialQueue *_queue;
    };

    struct Awaiter
    {
        SerialQueue &queue;
        bool await_ready() const noexcept
        {
            if (queue._busy)
                return false;
            queue._busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { queue._waiters.push_back(waiter); }
        Turn await_resume() noexcept { return Turn(&queue); }
    };

    Awaiter acquire() { return Awaiter {*this}; }

private:
    void release()
    {
        if (_waiters.empty()) {
            _busy = false;
            return;
        }
        // The turn passes straight to the next waiter, so no newcomer can slip in between.
        const auto next = _waiters.front();
        _waiters.pop_front();
        QMetaObject::invokeMethod(
            &_context, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    QObject _context;
    bool _busy = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

} // namespace parvelo
