#include "platform/async/completion.h"

#include "platform/async/thread_context.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>

namespace parvelo::detail {

// Waiters resume on the thread that decides the outcome, which is theirs: the local cloud
// runs its own event loop, and its waiters must never wake on the UI thread.
QObject *contextOfThisThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application && application->thread() == QThread::currentThread())
        return application;
    thread_local QObject context;
    return &context;
}

void CompletionCore::finish()
{
    done = true;
    if (_waiters.empty())
        return;
    // Weak: once no waiter holds the state there is nobody left to resume.
    QMetaObject::invokeMethod(
        contextOfThisThread(),
        [weak = weak_from_this()] {
            if (const auto core = weak.lock())
                core->resumeWaiters();
        },
        Qt::QueuedConnection);
}

bool CompletionCore::forget(std::coroutine_handle<> waiter)
{
    const auto found = std::find(_waiters.begin(), _waiters.end(), waiter);
    if (found == _waiters.end())
        return false;
    _waiters.erase(found);
    return true;
}

void CompletionCore::resumeWaiters()
{
    // One at a time and taken off the list first: a resumed waiter may destroy another
    // waiter's frame, which then forgets itself.
    while (!_waiters.empty()) {
        const auto next = _waiters.front();
        _waiters.erase(_waiters.begin());
        next.resume();
    }
}

namespace {

/// Resumes the awaiting coroutine when the outcome is decided, or when `timer` fires first.
class DoneOrTimeout final : public CompletionWait
{
public:
    DoneOrTimeout(std::shared_ptr<CompletionCore> core, Timer *timer,
                  std::chrono::milliseconds limit)
        : CompletionWait(core)
        , _core(std::move(core))
        , _timer(timer)
        , _limit(limit)
    { }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Started first: a refused interval must leave no waiter behind.
        QObject::connect(_timer, &Timer::timeout, _timer, [core = _core, waiter] {
            if (core->forget(waiter))
                waiter.resume();
        });
        _timer->start(_limit);
        CompletionWait::await_suspend(waiter);
    }

    void await_resume() noexcept { resumed(); }

private:
    std::shared_ptr<CompletionCore> _core;
    Timer *_timer;
    std::chrono::milliseconds _limit;
};

} // namespace

QCoro::Task<bool> waitWithin(std::shared_ptr<CompletionCore> core, TimerFactory *timers,
                             std::chrono::milliseconds limit)
{
    if (!core->done) {
        const std::unique_ptr<Timer> timer(timers->createTimer());
        timer->setSingleShot(true);
        DoneOrTimeout waiting(core, timer.get(), limit);
        co_await waiting;
        if (!core->done)
            co_return false;
    }
    if (core->error)
        std::rethrow_exception(core->error);
    co_return true;
}

} // namespace parvelo::detail
