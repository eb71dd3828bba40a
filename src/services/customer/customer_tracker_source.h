#pragma once

#include "models/customer/tracker_queue.h"
#include "platform/value.h"
#include "services/shell/live_stream.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace parvelo {

class Firestore;
class TimerFactory;

/// The day's live public queues of one place for the clinic finder, and one queue's waiting
/// summary for its card. Reads only `public_queues`, which the back end alone writes.
class FirestoreCustomerTrackerSource final
{
public:
    using QueueList = TrackerSnapshot<TrackerQueue>;
    /// Empty when the queue document is missing, else one {"summaryWaiting",
    /// "summaryCurrent"} map.
    using WaitingSummary = TrackerSnapshot<Value>;

    /// How long a search or a card waits for its first answer before it says so; a later
    /// answer still lands.
    static constexpr std::chrono::seconds firstEventLimit {20};

    /// `firestore` must outlive every stream made here.
    explicit FirestoreCustomerTrackerSource(Firestore &firestore);

    /// The active queues of `filter` on `dateKey` (metadata changes included), those the query
    /// should not have returned left out; not started. `changed` as LiveStream's; the
    /// watchdog runs on `timers` for firstEventLimit.
    std::unique_ptr<LiveQuery<QueueList>> queues(const TrackerFilter &filter,
                                                 const QString &dateKey, TimerFactory &timers,
                                                 std::function<void()> changed) const;
    /// The waiting summary of `public_queues/{queueId}`; not started.
    std::unique_ptr<LiveDocument<WaitingSummary>>
    waitingTokens(const QString &queueId, TimerFactory &timers,
                  std::function<void()> changed) const;

private:
    Firestore &_firestore;
};

} // namespace parvelo
