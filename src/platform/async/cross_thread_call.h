#pragma once

#include "platform/async/thread_mailbox.h"

#include <QCoroTask>

#include <atomic>
// moc cannot parse the standard library's <coroutine>; it needs none of this file.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace parvelo {

namespace detail {

/// One call's outcome, written once on the thread that answers and read on the caller's.
template<typename T>
struct CrossThreadReply
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Stored> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    /// The caller's thread, where the waiter resumes.
    std::shared_ptr<ThreadMailbox> home;
    std::atomic<bool> answered = false;
};

/// The first answer wins; the waiter always resumes later on its own thread's event loop.
template<typename T>
void answerCall(const std::shared_ptr<CrossThreadReply<T>> &reply,
                std::optional<typename CrossThreadReply<T>::Stored> value, std::exception_ptr error)
{
    if (reply->answered.exchange(true))
        return;
    reply->value = std::move(value);
    reply->error = std::move(error);
    reply->home->post([reply] { reply->waiter.resume(); });
}

/// Held only by the work on the target thread: when that work is dropped unrun (its thread
/// shut down), the caller is answered with `gone` instead of waiting for ever.
template<typename T>
class CrossThreadTicket
{
public:
    CrossThreadTicket(std::shared_ptr<CrossThreadReply<T>> reply, std::exception_ptr gone)
        : _reply(std::move(reply))
        , _gone(std::move(gone))
    { }
    CrossThreadTicket(const CrossThreadTicket &) = delete;
    CrossThreadTicket &operator=(const CrossThreadTicket &) = delete;
    ~CrossThreadTicket() { answerCall<T>(_reply, std::nullopt, _gone); }

    const std::shared_ptr<CrossThreadReply<T>> &reply() const { return _reply; }

private:
    std::shared_ptr<CrossThreadReply<T>> _reply;
    std::exception_ptr _gone;
};

template<typename T>
QCoro::Task<> runCallHere(std::shared_ptr<CrossThreadTicket<T>> ticket,
                          std::function<QCoro::Task<T>()> work)
{
    std::optional<typename CrossThreadReply<T>::Stored> value;
    std::exception_ptr error;
    try {
        auto running = work();
        if constexpr (std::is_void_v<T>) {
            co_await running;
            value.emplace();
        } else {
            T result = co_await running;
            value.emplace(std::move(result));
        }
    } catch (...) {
        error = std::current_exception();
    }
    answerCall<T>(ticket->reply(), std::move(value), std::move(error));
}

template<typename T>
class CrossThreadAwait
{
public:
    CrossThreadAwait(std::shared_ptr<CrossThreadReply<T>> reply,
                     std::shared_ptr<ThreadMailbox> target, std::function<QCoro::Task<T>()> work,
                     std::exception_ptr gone)
        : _reply(std::move(reply))
        , _target(std::move(target))
        , _work(std::move(work))
        , _gone(std::move(gone))
    { }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        _reply->waiter = waiter;
        auto ticket = std::make_shared<CrossThreadTicket<T>>(_reply, std::move(_gone));
        // A refused post destroys the ticket here, which answers `gone` on the event loop.
        _target->post([ticket = std::move(ticket), work = std::move(_work)]() mutable {
            runCallHere<T>(std::move(ticket), std::move(work));
        });
    }
    void await_resume() const noexcept { }

private:
    std::shared_ptr<CrossThreadReply<T>> _reply;
    std::shared_ptr<ThreadMailbox> _target;
    std::function<QCoro::Task<T>()> _work;
    std::exception_ptr _gone;
};

} // namespace detail

/// Starts `work` on the thread of `target` and resumes the awaiting coroutine on the calling
/// thread's event loop with its value or its exception. Fails with `gone` when the target
/// closes before the work has run. The calling thread must run an event loop.
///
/// The answer comes back through `home`, a mailbox of the calling thread, when given: answers
/// through one mailbox resume their callers in the order they were given, and a caller making
/// many calls saves making an address for each.
template<typename T>
QCoro::Task<T> callOnThread(std::shared_ptr<ThreadMailbox> target,
                            std::function<QCoro::Task<T>()> work, std::exception_ptr gone,
                            std::shared_ptr<ThreadMailbox> home = {})
{
    const bool ownHome = !home;
    auto reply = std::make_shared<detail::CrossThreadReply<T>>();
    reply->home = ownHome ? ThreadMailbox::create() : std::move(home);
    detail::CrossThreadAwait<T> waiting(reply, std::move(target), std::move(work), std::move(gone));
    co_await waiting;
    if (ownHome)
        reply->home->close();
    if (reply->error)
        std::rethrow_exception(reply->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*reply->value);
}

} // namespace parvelo
