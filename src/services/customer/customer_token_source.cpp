/*
 * Follows a receipt's queue and booking documents with two listeners and reports merged updates or
 * errors through one callback. Each listener puts its latest snapshot in its slot of a shared
 * TokenWatch and calls publish, which checks the session again, stays silent until both slots are
 * filled, and then merges them. The returned Subscription holds the watch, while the listeners'
 * callbacks refer to it only weakly.
 */
#include "services/customer/customer_token_source.h"

#include "models/customer/customer_booking_receipt.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/shell/live_stream.h"

#include <memory>
#include <utility>

namespace parvelo {

namespace {

using TokenDocumentStream = LiveDocument<DocumentSnapshot>;

// With nobody signed in, currentUid gives an empty optional, which never equals the filled one, so
// that case is refused just like another account. An invalid receipt is refused before currentUid
// is asked.
void requireTokenSession(const FirestoreCustomerTokenSource::CurrentUid &currentUid,
                         const CustomerBookingReceipt &receipt)
{
    if (!receipt.valid() || currentUid() != std::optional(receipt.ownerUid()))
        throw StateError(FirestoreCustomerTokenSource::sessionChangedMessage);
}

// The stream's value is the snapshot itself, since merging has to wait for the other document.
DocumentSnapshot wholeTokenSnapshot(const DocumentSnapshot &snapshot)
{
    return snapshot;
}

// One watch: the latest snapshot of each document, merged once both have answered.
struct TokenWatch
{
    CustomerBookingReceipt receipt;
    FirestoreCustomerTokenSource::CurrentUid currentUid;
    std::function<void(const CustomerTokenEvent &)> onEvent;
    std::optional<DocumentSnapshot> queue;
    std::optional<DocumentSnapshot> booking;
    Subscription queueListener;
    Subscription bookingListener;
    bool closed = false;

    void emitError(std::exception_ptr error)
    {
        CustomerTokenEvent event;
        event.error = std::move(error);
        onEvent(event);
    }

    // The session check comes first, so a changed account is reported even while a document is
    // still missing. onEvent is called outside the try, so an exception from the callback is not
    // reported as a failed merge.
    void publish()
    {
        CustomerTokenEvent event;
        try {
            requireTokenSession(currentUid, receipt);
            if (!queue || !booking)
                return;
            event.update = CustomerTokenUpdate::merge(receipt, *queue, *booking);
        } catch (...) {
            // The stream goes on: the next snapshot publishes again.
            event.error = std::current_exception();
        }
        onEvent(event);
    }

    void failed(std::exception_ptr error)
    {
        // The next update waits for a fresh snapshot of each document.
        queue.reset();
        booking.reset();
        emitError(std::move(error));
    }

    // The member pointer lets one handler serve both listeners: it says whether queue or booking
    // is overwritten.
    void answered(std::optional<DocumentSnapshot> TokenWatch::*slot,
                  const TokenDocumentStream &live)
    {
        // Drops an answer that arrives after the subscription has ended.
        if (closed)
            return;
        switch (live.phase()) {
        case LivePhase::ready:
            this->*slot = *live.value();
            publish();
            return;
        case LivePhase::failed:
            failed(live.error());
            return;
        default:
            // Loading, or a store that was terminated: nothing to tell.
            return;
        }
    }
};

Subscription followTokenDocument(Firestore &firestore, const QString &path,
                                 const std::weak_ptr<TokenWatch> &weak,
                                 std::optional<DocumentSnapshot> TokenWatch::*slot)
{
    // Include also delivers snapshots in which only the metadata changed, so publish can run again
    // with the same fields.
    return TokenDocumentStream::follow(liveSource(firestore.doc(path), MetadataChanges::Include),
                                       wholeTokenSnapshot, {},
                                       [weak, slot](const TokenDocumentStream &live) {
                                           if (const auto watch = weak.lock())
                                               watch->answered(slot, live);
                                       });
}

} // namespace

FirestoreCustomerTokenSource::FirestoreCustomerTokenSource(Firestore &firestore,
                                                           CurrentUid currentUid)
    : _firestore(firestore)
    , _currentUid(std::move(currentUid))
{ }

Subscription
FirestoreCustomerTokenSource::watch(const CustomerBookingReceipt &receipt,
                                    std::function<void(const CustomerTokenEvent &)> onEvent) const
{
    requireTokenSession(_currentUid, receipt);
    auto watch = std::make_shared<TokenWatch>(
        TokenWatch {receipt, _currentUid, std::move(onEvent), {}, {}, {}, {}, false});
    // A strong pointer in the callbacks would form a cycle, with the watch owning listeners that
    // own the watch, and keep it from being freed.
    const std::weak_ptr<TokenWatch> weak = watch;
    watch->queueListener = followTokenDocument(_firestore, CustomerTokenUpdate::queuePath(receipt),
                                               weak, &TokenWatch::queue);
    watch->bookingListener = followTokenDocument(
        _firestore, CustomerTokenUpdate::bookingPath(receipt), weak, &TokenWatch::booking);
    // This copy of the pointer keeps the watch alive. closed is set before the cancels, so
    // answered ignores anything that still comes in while they run.
    return Subscription([watch] {
        watch->closed = true;
        watch->queueListener.cancel();
        watch->bookingListener.cancel();
    });
}

} // namespace parvelo
