/*
 * Builds two live streams: a query for one day's queues and a single document for one queue's
 * waiting summary. Each pairs a store source with a reader that turns snapshots into values, and
 * is handed to the caller together with a limit on the wait for a first answer. The readers copy
 * the cache and pending-write flags along with the items.
 */
#include "services/customer/customer_tracker_source.h"

#include "models/queue/public_queue_schema.h"
#include "platform/store/firestore.h"
#include "platform/store/query_spec.h"

#include <utility>

namespace parvelo {

namespace {

// The model says what to ask; the store's query is built from it field by field.
Query trackerQueryOf(const Firestore &firestore, const QuerySpec &spec)
{
    // where and limit return a new query and leave the old one unchanged, so each result has to be
    // assigned back. Several filters must all match.
    Query query = firestore.collection(spec.collectionPath);
    for (const QuerySpec::Filter &filter : spec.filters)
        query = query.where(filter.field, filter.op, filter.value);
    if (spec.limit)
        query = query.limit(*spec.limit);
    return query;
}

LiveOptions trackerOptions(TimerFactory &timers)
{
    // The 20 seconds of firstEventLimit are passed on as 20000 milliseconds.
    return LiveOptions::watched(timers,
                                std::chrono::duration_cast<std::chrono::milliseconds>(
                                    FirestoreCustomerTrackerSource::firstEventLimit));
}

} // namespace

FirestoreCustomerTrackerSource::FirestoreCustomerTrackerSource(Firestore &firestore)
    : _firestore(firestore)
{ }

// The reader holds its own copy of dateKey, because it runs on later snapshots, when the caller's
// string may be gone.
std::unique_ptr<LiveQuery<FirestoreCustomerTrackerSource::QueueList>>
FirestoreCustomerTrackerSource::queues(const TrackerFilter &filter, const QString &dateKey,
                                       TimerFactory &timers, std::function<void()> changed) const
{
    // Cached and pending snapshots are listed too, flagged, for the finder to say so.
    auto reader = [dateKey](const QuerySnapshot &snapshot) {
        QueueList list;
        list.isFromCache = snapshot.metadata().isFromCache;
        list.hasPendingWrites = snapshot.metadata().hasPendingWrites;
        for (const DocumentSnapshot &document : snapshot.docs()) {
            // A document for which listed gives no value is skipped and does not fail the whole
            // list.
            if (auto queue = TrackerQueue::listed(document.id(), document.data(), dateKey))
                list.items.push_back(std::move(*queue));
        }
        return list;
    };
    // Without Include, isFromCache could stay true after the server has confirmed the same data,
    // as only the metadata changes then.
    return std::make_unique<LiveQuery<QueueList>>(
        liveSource(trackerQueryOf(_firestore, filter.query(dateKey)), MetadataChanges::Include),
        std::move(reader), trackerOptions(timers), std::move(changed));
}

std::unique_ptr<LiveDocument<FirestoreCustomerTrackerSource::WaitingSummary>>
FirestoreCustomerTrackerSource::waitingTokens(const QString &queueId, TimerFactory &timers,
                                              std::function<void()> changed) const
{
    auto reader = [](const DocumentSnapshot &snapshot) {
        WaitingSummary summary;
        summary.items = TrackerQueue::waitingItems(snapshot.dataIfExists());
        summary.isFromCache = snapshot.metadata().isFromCache;
        summary.hasPendingWrites = snapshot.metadata().hasPendingWrites;
        return summary;
    };
    return std::make_unique<LiveDocument<WaitingSummary>>(
        liveSource(_firestore.doc(PublicQueueSchema::path(queueId)), MetadataChanges::Include),
        std::move(reader), trackerOptions(timers), std::move(changed));
}

} // namespace parvelo
