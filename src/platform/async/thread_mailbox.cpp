#include "platform/async/thread_mailbox.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QSemaphore>
#include <QThread>

namespace parvelo {

std::shared_ptr<ThreadMailbox> ThreadMailbox::create(QThread *thread)
{
    std::shared_ptr<ThreadMailbox> mailbox(new ThreadMailbox);
    mailbox->_receiver = new QObject;
    if (thread && thread != QThread::currentThread())
        mailbox->_receiver->moveToThread(thread);
    return mailbox;
}

ThreadMailbox::~ThreadMailbox()
{
    close();
}

bool ThreadMailbox::post(std::function<void()> work)
{
    const QMutexLocker lock(&_mutex);
    if (!_receiver)
        return false;
    // Work queued before a close still sits in the event queue: it checks again when it runs.
    QMetaObject::invokeMethod(
        _receiver,
        [self = weak_from_this(), work = std::move(work)] {
            const auto mailbox = self.lock();
            if (mailbox && mailbox->isOpen())
                work();
        },
        Qt::QueuedConnection);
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
        const QMutexLocker lock(&_mutex);
        receiver = std::exchange(_receiver, nullptr);
    }
    // Deleted on its own thread, which also drops the work still queued for it.
    if (receiver)
        receiver->deleteLater();
}

bool ThreadMailbox::isOpen() const
{
    const QMutexLocker lock(&_mutex);
    return _receiver != nullptr;
}

} // namespace parvelo
