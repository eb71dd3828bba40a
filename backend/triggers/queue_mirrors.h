#pragma once

#include "platform/subscription.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>

#include <memory>
#include <set>
#include <tuple>

namespace parvelo {

struct DocumentChange;
class SqliteDocumentServer;
class TriggerRegistry;
class Timer;
class TimerFactory;

/// Keeps the back end's read-only copies of the day queues in step with `daily_queues`,
/// whoever wrote there: the public summary `public_queues/{queueId}` that the clinic finder
/// lists, and the customer's copy `users/{customerUid}/bookings/{queueId}__{n}` of every
/// token that carries a `customerUid`.
///
/// Every copy is recomputed from fresh reads and written with preconditions on what was read,
/// so repeated, late or concurrent runs (in this process or another one on the same store)
/// end with the copy of the latest state.
class QueueMirrors final
{
public:
    /// Registers the store trigger; the changes of the store are followed while this lives.
    /// The copies are recomputed `delay` after the first change that asks for it, once for
    /// all the changes that arrive meanwhile, on a timer of `timers` (the system's when null).
    explicit QueueMirrors(std::shared_ptr<SqliteDocumentServer> store,
                          TimerFactory *timers = nullptr,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(100));
    /// Writes what is still waiting to be written.
    ~QueueMirrors();
    QueueMirrors(const QueueMirrors &) = delete;
    QueueMirrors &operator=(const QueueMirrors &) = delete;

    /// Recomputes `public_queues/{queueId}` now: written from the queue, its waiting tokens
    /// and the business profile; removed when the queue is gone or names another business
    /// or date. Ignores an id that is not "{businessId}_{yyyy-MM-dd}".
    void refreshPublicQueue(const QString &queueId);
    /// Recomputes the customer's copy of one token now: written while the token exists and
    /// names this customer, removed otherwise.
    void refreshBooking(const QString &queueId, const QString &tokenId, const QString &customerUid);

    /// Runs the recomputations that changes have asked for so far.
    void flush();

private:
    void onChange(const DocumentChange &change);
    void scheduleFlush();
    /// flush() for the timer: the public copies' long reads run off this thread.
    QCoro::Task<> flushLater();
    QCoro::Task<> refreshPublicQueueLater(QString queueId);

    std::shared_ptr<SqliteDocumentServer> _store;
    QSet<QString> _queues;
    std::set<std::tuple<QString, QString, QString>> _bookings;
    std::chrono::milliseconds _delay;
    QObject _context;
    Timer *_flushTimer; // owned by _context
    bool _flushing = false;
    Subscription _trigger;
};

/// Registers the queue mirrors as the trigger "queueMirrors".
void addQueueMirrors(TriggerRegistry &registry);

} // namespace parvelo
