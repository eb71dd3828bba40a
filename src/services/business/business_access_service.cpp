/*
 * Reads a user document, and works out a staff membership from two documents, either once or as a
 * live watch. The assignment comes first, because the business it names is part of the grant's
 * path; confirmedMembership() then decides from both. A live watch keeps what its two listeners
 * last sent in a shared MembershipWatch. The grant listener is replaced when the assignment names
 * another business, and stopped when it names none or either stream fails.
 */
#include "services/business/business_access_service.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_access.h"
#include "models/staff/staff_assignment_document.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/store/firestore.h"
#include "services/shell/live_stream.h"

#include <memory>
#include <utility>

namespace parvelo {

namespace {

std::optional<QString> assignedBusinessId(const OptionalDocument &assignment)
{
    const std::optional<StaffAssignmentDocument> assigned
        = StaffAssignmentDocument::read(assignment);
    return assigned ? assigned->usableBusinessId() : std::nullopt;
}

/// Follows one document; a listener that cannot start fails through onError, later on the
/// event loop like every answer.
Subscription watchDocumentSafely(Firestore &firestore, const QString &path,
                                 std::function<void(const OptionalDocument &)> onNext,
                                 std::function<void(std::exception_ptr)> onError)
{
    using Live = LiveDocument<OptionalDocument>;
    // The document reference is made when the source runs, not before follow() is called, so a
    // failure to make it counts as a listener that cannot start.
    return Live::follow(
        [&firestore, path](SnapshotCallbacks<DocumentSnapshot> callbacks) {
            return liveSource(firestore.doc(path), MetadataChanges::Exclude)(std::move(callbacks));
        },
        [](const DocumentSnapshot &snapshot) { return snapshot.dataIfExists(); }, {},
        [onNext = std::move(onNext), onError = std::move(onError)](const Live &live) {
            // Two levels of optional meet here: a ready stream holds a value, and that value is
            // itself none when the document does not exist.
            if (live.phase() == LivePhase::ready) {
                if (onNext)
                    onNext(*live.value());
            } else if (live.phase() == LivePhase::failed && onError) {
                onError(live.error());
            }
        });
}

// The state of one watchMembership() call. The returned Subscription owns it; the listeners'
// callbacks hold weak pointers and act only while they can lock the state and active is set.
struct MembershipWatch
{
    Firestore *firestore = nullptr;
    QString phoneE164;
    MembershipCallbacks callbacks;
    // Cleared first on cancel. A callback may still be able to lock the state at that point, and
    // this flag is what turns it away.
    bool active = true;

    Subscription assignmentListener;
    OptionalDocument assignment;

    Subscription grantListener;
    std::optional<QString> grantBusinessId; // the business of the running grant listener
    OptionalDocument grant;
    // Tells a grant document that does not exist from one not heard of yet; grant is none in both
    // cases.
    bool grantReceived = false;

    // Whether the consumer holds a definite answer (a membership or none), which a switch to
    // another business must withdraw.
    bool answered = false;

    // A stopped grant stream never answers again, so no answer of an earlier business lands.
    void stopGrant()
    {
        grantListener.cancel();
        // With no business recorded here, even an assignment that names the same business again
        // starts a new listener.
        grantBusinessId.reset();
        grant.reset();
        grantReceived = false;
    }

    void emitMembership(const OptionalDocument &membership)
    {
        answered = true;
        if (callbacks.onMembership)
            callbacks.onMembership(membership);
    }

    void fail(std::exception_ptr error)
    {
        answered = false;
        if (callbacks.onError)
            callbacks.onError(error);
    }
};

void onGrantSnapshot(const std::weak_ptr<MembershipWatch> &weak, const OptionalDocument &grant)
{
    const auto watch = weak.lock();
    if (!watch || !watch->active)
        return;
    watch->grant = grant;
    watch->grantReceived = true;
    watch->emitMembership(confirmedMembership(watch->assignment, watch->grant, watch->phoneE164));
}

void onGrantError(const std::weak_ptr<MembershipWatch> &weak, std::exception_ptr error)
{
    const auto watch = weak.lock();
    if (!watch || !watch->active)
        return;
    // The failed listener has stopped; the next assignment snapshot starts a new one.
    watch->stopGrant();
    watch->fail(error);
}

// Say the first assignment names A: its grant listener starts, without onPending because nothing
// was answered before. Once A's grant has answered, an assignment naming B cancels A's listener,
// starts B's and calls onPending. A change to C before B answers cancels B's listener but calls no
// second onPending.
void onAssignmentSnapshot(const std::weak_ptr<MembershipWatch> &weak,
                          const OptionalDocument &assignment)
{
    const auto watch = weak.lock();
    if (!watch || !watch->active)
        return;
    watch->assignment = assignment;
    const std::optional<QString> businessId = assignedBusinessId(watch->assignment);

    // An edit that keeps the business (a name, a note) must not withdraw the membership:
    // the screens under the access gate are rebuilt on every withdrawal.
    if (businessId && businessId == watch->grantBusinessId) {
        // Before the first grant answer the new assignment is only stored; onGrantSnapshot() uses
        // it when the grant arrives.
        if (watch->grantReceived)
            watch->emitMembership(
                confirmedMembership(watch->assignment, watch->grant, watch->phoneE164));
        return;
    }

    watch->stopGrant();
    if (!businessId) {
        watch->emitMembership(std::nullopt);
        return;
    }
    watch->grantBusinessId = businessId;
    watch->grantListener = watchDocumentSafely(
        *watch->firestore, StaffGrantSchema::tenantGrantPath(*businessId, watch->phoneE164),
        [weak](const OptionalDocument &grant) { onGrantSnapshot(weak, grant); },
        [weak](std::exception_ptr error) { onGrantError(weak, error); });
    // Comes after the new listener is stored, so that a consumer that ends its subscription inside
    // onPending cancels this listener as well.
    if (watch->answered) {
        watch->answered = false;
        if (watch->callbacks.onPending)
            watch->callbacks.onPending();
    }
}

void onAssignmentError(const std::weak_ptr<MembershipWatch> &weak, std::exception_ptr error)
{
    const auto watch = weak.lock();
    if (!watch || !watch->active)
        return;
    // Without the assignment stream, a later grant change would be confirmed against an assignment
    // that may be out of date.
    watch->stopGrant();
    watch->fail(error);
}

} // namespace

FirestoreBusinessAccessStore::FirestoreBusinessAccessStore(Firestore &firestore)
    : _firestore(firestore)
{ }

QCoro::Task<OptionalDocument> FirestoreBusinessAccessStore::readUser(QString uid) const
{
    const DocumentReference user = _firestore.doc(UserSchema::path(uid));
    auto reading = user.get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    co_return snapshot.dataIfExists();
}

QCoro::Task<OptionalDocument> FirestoreBusinessAccessStore::readMembership(QString phoneE164) const
{
    // Taken before the first co_await; no later line touches this object, so the task depends on
    // the Firestore and not on the store.
    Firestore &firestore = _firestore;
    const DocumentReference assignmentDocument
        = firestore.doc(StaffGrantSchema::assignmentPath(phoneE164));
    auto readingAssignment = assignmentDocument.get(Source::Server);
    const DocumentSnapshot assignmentSnapshot = co_await readingAssignment;
    const OptionalDocument assignment = assignmentSnapshot.dataIfExists();
    const std::optional<QString> businessId = assignedBusinessId(assignment);
    if (!businessId)
        co_return std::nullopt;
    const DocumentReference grantDocument
        = firestore.doc(StaffGrantSchema::tenantGrantPath(*businessId, phoneE164));
    auto readingGrant = grantDocument.get(Source::Server);
    const DocumentSnapshot grantSnapshot = co_await readingGrant;
    co_return confirmedMembership(assignment, grantSnapshot.dataIfExists(), phoneE164);
}

Subscription FirestoreBusinessAccessStore::watchUser(const QString &uid,
                                                     UserDocumentCallbacks callbacks) const
{
    return watchDocumentSafely(_firestore, UserSchema::path(uid), std::move(callbacks.onNext),
                               std::move(callbacks.onError));
}

Subscription FirestoreBusinessAccessStore::watchMembership(const QString &phoneE164,
                                                           MembershipCallbacks callbacks) const
{
    auto watch = std::make_shared<MembershipWatch>();
    watch->firestore = &_firestore;
    watch->phoneE164 = phoneE164;
    watch->callbacks = std::move(callbacks);
    // The state owns its listeners, so callbacks holding a shared pointer to it would form a cycle
    // and keep both alive.
    const std::weak_ptr<MembershipWatch> weak = watch;
    watch->assignmentListener = watchDocumentSafely(
        _firestore, StaffGrantSchema::assignmentPath(phoneE164),
        [weak](const OptionalDocument &assignment) { onAssignmentSnapshot(weak, assignment); },
        [weak](std::exception_ptr error) { onAssignmentError(weak, error); });
    return Subscription([watch] {
        watch->active = false;
        watch->stopGrant();
        watch->assignmentListener.cancel();
    });
}

} // namespace parvelo
