#include "platform/async/thread_mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <deque>
#include <utility>

namespace parvelo {

namespace {

QEvent::Type drainEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

/// What the posting threads and the receiving thread share.
class ThreadMailbox::Box
{
public:
    QMutex mutex;
    std::deque<std::function<void()>> waiting;
    /// Null once closed.
    Receiver *receiver = nullptr;

    bool isOpen()
    {
        const QMutexLocker lock(&mutex);
        return receiver != nullptr;
    }
    /// A drain event is on its way: later posts join the queue without waking the thread again.
    bool drainPosted = false;
    /// Read and written on the receiver's thread only: its work is running now.
    bool draining = false;
};

/// Lives on the mailbox's thread; each of its drain events runs the work queued until then.
class ThreadMailbox::Receiver final : public QObject
{
public:
    explicit Receiver(std::shared_ptr<Box> box)
        : _box(std::move(box))
    { }
    ~Receiver() override
    {
        // Closed by now: what never ran is dropped here, on the mailbox's thread.
        std::deque<std::function<void()>> dropped;
        const QMutexLocker lock(&_box->mutex);
        dropped.swap(_box->waiting);
    }

    bool event(QEvent *event) override
    {
        if (event->type() != drainEventType())
            return QObject::event(event);
        std::deque<std::function<void()>> batch;
        {
            const QMutexLocker lock(&_box->mutex);
            batch.swap(_box->waiting);
            _box->drainPosted = false;
        }
        const auto box = _box;
        box->draining = true;
        for (auto &work : batch) {
            // A close by the work before this one (or another thread) drops the rest.
            if (!box->isOpen())
                break;
            std::exchange(work, {})();
        }
        box->draining = false;
        return true;
    }

private:
    std::shared_ptr<Box> _box;
};

ThreadMailbox::ThreadMailbox()
    : _box(std::make_shared<Box>())
{ }

std::shared_ptr<ThreadMailbox> ThreadMailbox::create(QThread *thread)
{
    std::shared_ptr<ThreadMailbox> mailbox(new ThreadMailbox);
    mailbox->_box->receiver = new Receiver(mailbox->_box);
    if (thread && thread != QThread::currentThread())
        mailbox->_box->receiver->moveToThread(thread);
    return mailbox;
}

ThreadMailbox::~ThreadMailbox()
{
    close();
}

bool ThreadMailbox::post(std::function<void()> work)
{
    const QMutexLocker lock(&_box->mutex);
    if (!_box->receiver)
        return false;
    _box->waiting.push_back(std::move(work));
    if (!std::exchange(_box->drainPosted, true))
        QCoreApplication::postEvent(_box->receiver, new QEvent(drainEventType()));
    return true;
}

bool ThreadMailbox::postAndWait(std::function<void()> work)
{
    // Released when the posted work is destroyed, whether it ran or was dropped.
    class Release
    {
    public:
        explicit Release(QSemaphore *semaphore)
            : _semaphore(semaphore)
        { }
        Release(const Release &) = delete;
        Release &operator=(const Release &) = delete;
        ~Release() { _semaphore->release(); }

    private:
        QSemaphore *_semaphore;
    };
    QSemaphore done;
    bool ran = false;
    const bool posted
        = post([release = std::make_shared<Release>(&done), &ran, work = std::move(work)] {
              work();
              ran = true;
          });
    if (!posted)
        return false;
    done.acquire();
    return ran;
}

void ThreadMailbox::close()
{
    QObject *receiver = nullptr;
    {
        const QMutexLocker lock(&_box->mutex);
        receiver = std::exchange(_box->receiver, nullptr);
    }
    if (!receiver)
        return;
    // Deleted on its own thread, which also drops the work still queued for it; at once when
    // that is this thread and none of its work runs, since its event loop may have ended.
    if (receiver->thread() == QThread::currentThread() && !_box->draining)
        delete receiver;
    else
        receiver->deleteLater();
}

bool ThreadMailbox::isOpen() const
{
    return _box->isOpen();
}

} // namespace parvelo
