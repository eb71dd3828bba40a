// Work posted to another thread's mailbox: where and in what order it runs, what a close drops
// and where, and answers of calls to that thread coming back through one mailbox.

#include "platform/async/cross_thread_call.h"
#include "platform/async/thread_mailbox.h"
#include "support/async/run_task.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace parvelo::thread_mailbox_test {
namespace {

using test::runTask;
using test::startTask;
using test::waitUntil;

/// A thread with an event loop and a mailbox on it; the test can hold it still.
class MailboxThread
{
public:
    MailboxThread()
    {
        _thread.start();
        mailbox = ThreadMailbox::create(&_thread);
    }
    MailboxThread(const MailboxThread &) = delete;
    MailboxThread &operator=(const MailboxThread &) = delete;
    ~MailboxThread()
    {
        mailbox->close();
        _thread.quit();
        _thread.wait();
    }

    /// Keeps the thread busy until release(), so that posts queue up behind.
    void hold()
    {
        mailbox->post([this] { _released.acquire(); });
    }
    void release() { _released.release(); }
    QThread *thread() { return &_thread; }

    std::shared_ptr<ThreadMailbox> mailbox;

private:
    QThread _thread;
    QSemaphore _released;
};

/// Records the thread it is destroyed on, so that a test sees where dropped work went, and
/// releases `destroyed` then.
class DestroyedOn
{
public:
    explicit DestroyedOn(std::atomic<QThread *> *where, QSemaphore *destroyed = nullptr)
        : _where(where)
        , _destroyed(destroyed)
    { }
    DestroyedOn(const DestroyedOn &) = delete;
    DestroyedOn &operator=(const DestroyedOn &) = delete;
    ~DestroyedOn()
    {
        *_where = QThread::currentThread();
        if (_destroyed)
            _destroyed->release();
    }

private:
    std::atomic<QThread *> *_where;
    QSemaphore *_destroyed;
};

TEST(ThreadMailbox, WorkFromSeveralThreadsRunsThereEachPostersInItsOrder)
{
    MailboxThread there;
    there.hold();
    constexpr int kPosters = 4;
    constexpr int kEach = 500;
    // Written on the mailbox's thread only, read here after a postAndWait.
    std::vector<std::vector<int>> ran(kPosters);
    std::atomic<int> elsewhere = 0;
    std::vector<std::unique_ptr<QThread>> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back(QThread::create([&, poster] {
            for (int i = 0; i < kEach; ++i)
                there.mailbox->post([&, poster, i, thread = there.thread()] {
                    if (QThread::currentThread() != thread)
                        ++elsewhere;
                    ran[std::size_t(poster)].push_back(i);
                });
        }));
        posters.back()->start();
    }
    for (auto &poster : posters)
        poster->wait();
    there.release();
    ASSERT_TRUE(there.mailbox->postAndWait([] {}));
    EXPECT_EQ(elsewhere, 0);
    for (const std::vector<int> &numbers : ran) {
        ASSERT_EQ(numbers.size(), std::size_t(kEach));
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(numbers[std::size_t(i)], i);
    }
}

TEST(ThreadMailbox, WorkPostedByRunningWorkRunsAfterWhatWasAlreadyWaiting)
{
    MailboxThread there;
    there.hold();
    // Written there; read here once `count` says all three are in.
    std::vector<int> ran;
    std::atomic<int> count = 0;
    const auto note = [&](int number) {
        ran.push_back(number);
        ++count;
    };
    there.mailbox->post([&] {
        note(1);
        there.mailbox->post([&] { note(3); });
    });
    there.mailbox->post([&] { note(2); });
    there.release();
    while (count < 3 && there.mailbox->postAndWait([] {})) { }
    EXPECT_EQ(ran, (std::vector<int> {1, 2, 3}));
}

TEST(ThreadMailbox, ACloseDropsWhatHasNotRunOnTheMailboxsThreadAndRefusesLaterPosts)
{
    MailboxThread there;
    there.hold();
    std::atomic<int> ran = 0;
    std::atomic<QThread *> droppedOn = nullptr;
    QSemaphore dropped;
    there.mailbox->post([&] {
        ++ran;
        there.mailbox->close();
    });
    there.mailbox->post(
        [&, guard = std::make_shared<DestroyedOn>(&droppedOn, &dropped)] { ++ran; });
    there.release();
    ASSERT_TRUE(dropped.tryAcquire(1, 5000));
    EXPECT_EQ(droppedOn, there.thread());
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(there.mailbox->isOpen());

    std::atomic<QThread *> refusedOn = nullptr;
    EXPECT_FALSE(there.mailbox->post([dropped = std::make_shared<DestroyedOn>(&refusedOn)] {}));
    EXPECT_EQ(refusedOn, QThread::currentThread());
    EXPECT_FALSE(there.mailbox->postAndWait([] {}));
}

TEST(ThreadMailbox, ClosedOnItsOwnThreadItDropsItsWorkAtOnce)
{
    // As at the end of a thread whose event loop has already stopped.
    const auto mailbox = ThreadMailbox::create();
    std::atomic<QThread *> droppedOn = nullptr;
    bool ran = false;
    mailbox->post([&ran, dropped = std::make_shared<DestroyedOn>(&droppedOn)] { ran = true; });
    mailbox->close();
    EXPECT_EQ(droppedOn, QThread::currentThread());
    settle();
    EXPECT_FALSE(ran);
}

QCoro::Task<int> answerThere(int value, QThread *expected)
{
    if (QThread::currentThread() != expected)
        throw std::logic_error("ran on the wrong thread");
    co_return value;
}

/// Awaits one call; records the order it resumed in and whether on this thread.
QCoro::Task<int> awaitCall(QCoro::Task<int> call, std::vector<int> *resumed, QThread *home)
{
    const int value = co_await call;
    if (QThread::currentThread() == home)
        resumed->push_back(value);
    co_return value;
}

TEST(CallOnThread, AnswersThroughOneMailboxResumeTheirCallersHereInTheOrderGiven)
{
    MailboxThread there;
    const auto home = ThreadMailbox::create();
    const auto gone = std::make_exception_ptr(std::runtime_error("gone"));
    there.hold();
    std::vector<int> resumed;
    std::vector<std::shared_ptr<TaskProbe<int>>> calls;
    for (int i = 0; i < 50; ++i)
        calls.push_back(startTask(awaitCall(
            callOnThread<int>(
                there.mailbox, [i, thread = there.thread()] { return answerThere(i, thread); },
                gone, home),
            &resumed, QThread::currentThread())));
    there.release();
    ASSERT_TRUE(waitUntil([&] { return calls.back()->done(); }));
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) {
        expected.push_back(i);
        EXPECT_EQ(calls[std::size_t(i)]->result(), i);
    }
    EXPECT_EQ(resumed, expected);
}

TEST(CallOnThread, WorkDroppedUnrunAnswersGoneThroughTheSharedMailboxToo)
{
    MailboxThread there;
    const auto home = ThreadMailbox::create();
    const auto gone = std::make_exception_ptr(std::runtime_error("gone"));
    there.hold();
    there.mailbox->post([&] { there.mailbox->close(); });
    const auto call = startTask(callOnThread<int>(
        there.mailbox, [thread = there.thread()] { return answerThere(1, thread); }, gone, home));
    there.release();
    ASSERT_TRUE(waitUntil([&] { return call->done(); }));
    EXPECT_THROW(call->result(), std::runtime_error);
    // Refused at once once closed: still an answer, never a wait.
    EXPECT_THROW(runTask(callOnThread<int>(
                     there.mailbox, [thread = there.thread()] { return answerThere(2, thread); },
                     gone, home)),
                 std::runtime_error);
}

} // namespace
} // namespace parvelo::thread_mailbox_test
