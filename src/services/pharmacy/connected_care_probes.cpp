/*
 * Answers two yes-or-no questions about the signed-in user: whether an active pharmacy or
 * pathology membership is linked to the phone number, and whether any bill exists under the uid.
 * The first is a live stream, the second a single read from the server. Both count cached or
 * pending data as no, so a yes rests on what the server has confirmed.
 */
#include "services/pharmacy/connected_care_probes.h"

#include "models/diagnostics/pathology_bill.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/async/attempt.h"
#include "platform/auth/auth_client.h"
#include "platform/store/firestore.h"
#include "services/shell/live_source.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <utility>

namespace parvelo {

ConnectedCareProbes::ConnectedCareProbes(AuthClient &auth, Firestore &firestore)
    : _auth(&auth)
    , _firestore(&firestore)
{ }

Subscription ConnectedCareProbes::watchMemberships(bool pathology,
                                                   std::function<void(bool)> onValue) const
{
    const std::optional<AuthUser> user = _auth->currentUser();
    const std::optional<QString> phone = user ? user->phoneNumber : std::nullopt;
    if (!phone || phone->isEmpty()) {
        // Later, as every answer of a stream; a cancelled subscription hears nothing.
        auto context = std::make_shared<QObject>();
        // The timer is tied to context, which only the returned Subscription keeps alive. Once
        // that closure is released the object is destroyed, and Qt drops the pending call.
        QTimer::singleShot(0, context.get(), [onValue] { onValue(false); });
        return Subscription([context] {});
    }
    // Both kinds of link share one field name and one rule.
    const QString collection = pathology ? PathologyMembershipSchema::collection.toString()
                                         : PharmacyMembershipSchema::collection.toString();
    const Query links = _firestore->collection(collection)
                            .where(PharmacyMembershipSchema::Field::phoneE164.toString(),
                                   WhereOp::isEqualTo, Value(*phone));
    SnapshotCallbacks<QuerySnapshot> callbacks;
    callbacks.onNext = [onValue, number = *phone](const QuerySnapshot &snapshot) {
        const SnapshotMetadata &metadata = snapshot.metadata();
        // Such a snapshot answers false at once rather than being skipped, so an earlier yes is
        // withdrawn until the server confirms it again.
        if (metadata.isFromCache || metadata.hasPendingWrites) {
            onValue(false);
            return;
        }
        // One active link is enough, so the search stops at the first. An empty result, or links
        // that are all inactive, ends in the false below.
        for (const DocumentSnapshot &document : snapshot.docs()) {
            if (isActivePharmacyMembership(document.data(), number)) {
                onValue(true);
                return;
            }
        }
        onValue(false);
    };
    // A failing stream sends no value, so the caller keeps the last answer it received.
    callbacks.onError = [](const StoreException &) {};
    try {
        return liveSource(links, MetadataChanges::Include)(std::move(callbacks));
    } catch (...) {
        // A listener that cannot start is a probe that says no: the answer already given
        // stands.
        return {};
    }
}

QCoro::Task<bool> ConnectedCareProbes::hasBills(bool pathology) const
{
    // The probes may go while the read runs: only the clients are used after it.
    AuthClient *auth = _auth;
    const std::optional<AuthUser> user = auth->currentUser();
    if (!user || user->uid.isEmpty())
        co_return false;
    const QString uid = user->uid;
    const QString collection
        = pathology ? PathologyBillSchema::bills(uid) : PharmacyBillingSchema::bills(uid);
    // Only the existence of a bill matters, so a single document is enough and the cost does not
    // grow with the number of bills.
    const Query bills = _firestore->collection(collection).limit(1);
    // attempt() delivers a failure as an Outcome instead of an exception, so a failed read ends as
    // a plain false below.
    auto reading = attempt(bills.get(Source::Server));
    const Outcome<QuerySnapshot> read = co_await reading;
    const std::optional<AuthUser> now = auth->currentUser();
    // The path was built from the uid at the start. If another user has signed in meanwhile, the
    // answer would describe the wrong person and is dropped.
    if (!read || !now || now->uid != uid)
        co_return false;
    const SnapshotMetadata &metadata = read.value().metadata();
    if (metadata.isFromCache || metadata.hasPendingWrites)
        co_return false;
    co_return !read.value().empty();
}

} // namespace parvelo
