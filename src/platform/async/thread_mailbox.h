#pragma once

#include <functional>
#include <memory>

class QThread;

namespace parvelo {

/// An address on one thread's event loop that any thread may post work to. Work runs later on
/// that thread, in the order it was posted. Once closed, posts are refused and work not yet
/// run is dropped (destroyed without running), so nothing reaches a thread that is shutting
/// down.
class ThreadMailbox final : public std::enable_shared_from_this<ThreadMailbox>
{
public:
    /// Work posted here runs on `thread`, the calling thread when null.
    static std::shared_ptr<ThreadMailbox> create(QThread *thread = nullptr);
    ~ThreadMailbox();
    ThreadMailbox(const ThreadMailbox &) = delete;
    ThreadMailbox &operator=(const ThreadMailbox &) = delete;

    /// False when the mailbox is closed; `work` is then destroyed here without running. Work
    /// posted while earlier work still waits joins it: the thread wakes once for all of it.
    bool post(std::function<void()> work);
    /// Posts `work` and waits until it has run or been dropped; true when it ran. Never call it
    /// on the mailbox's own thread.
    bool postAndWait(std::function<void()> work);
    /// From any thread; work already posted and not yet run is dropped, on the mailbox's
    /// thread when that thread still runs its event loop.
    void close();
    bool isOpen() const;

private:
    class Box;
    class Receiver;

    ThreadMailbox();

    std::shared_ptr<Box> _box;
};

} // namespace parvelo
