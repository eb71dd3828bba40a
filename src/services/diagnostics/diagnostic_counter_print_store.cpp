/*
 * Keeps a clinic's print lease and its print jobs as Firestore documents and changes them in
 * transactions, so that counters working at once agree on one holder and one claim per referral.
 * acquire() must succeed first: it writes the lease, reads back its commit time and opens a window
 * on the local stopwatch. claim() and finish() check the lease against the store time estimated
 * from that pair and take a job from missing to claimed to its final status. release() closes the
 * window and removes the lease.
 */
#include "services/diagnostics/diagnostic_counter_print_store.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_clinic_access.h"

#include <utility>
#include <vector>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace counter_print_store_detail {

const QString kSignIn = u"फिर से लॉगिन करें।"_s;
const QString kHolderLoginChanged = u"Login changed."_s;
const QString kSessionEnded = u"काउंटर सत्र समाप्त हुआ।"_s;
const QString kFinishRefused = u"काउंटर सत्र समाप्त हुआ। प्रिंटर पर पर्चा जाँचें।"_s;
const QString kBadStatus = u"Invalid print status."_s;

// Session and login must both match, so the same login in another session is not the holder. A
// missing document names nobody.
bool namesHolder(const DocumentSnapshot &document, const QString &sessionId, const QString &uid)
{
    return document.exists() && document[DiagnosticCounterLease::sessionId] == Value(sessionId)
        && document[DiagnosticCounterLease::uid] == Value(uid);
}

void requireId(const QString &value)
{
    DiagnosticClinicAccess::requireId(value);
}

} // namespace counter_print_store_detail

using namespace counter_print_store_detail;

FirestoreDiagnosticCounterPrintStore::FirestoreDiagnosticCounterPrintStore(
    Firestore &firestore, AuthClient &auth, QString businessId, const Clock &clock,
    const Stopwatch &stopwatch)
    : _firestore(firestore)
    , _auth(auth)
    , _businessId(std::move(businessId))
    , _clock(clock)
    , _stopwatch(stopwatch)
    , _access(std::make_unique<DiagnosticClinicAccess>(firestore, auth))
{
    requireId(_businessId);
}

FirestoreDiagnosticCounterPrintStore::~FirestoreDiagnosticCounterPrintStore() = default;

QString FirestoreDiagnosticCounterPrintStore::_uid() const
{
    const std::optional<AuthUser> user = _auth.currentUser();
    if (!user)
        throw StateError(kSignIn);
    return user->uid;
}

// The login can change during a wait, so the uid taken at the start of a call is compared again
// before anything is written in its name.
void FirestoreDiagnosticCounterPrintStore::_requireUid(const QString &uid,
                                                       const QString &message) const
{
    const std::optional<AuthUser> user = _auth.currentUser();
    if (!user || user->uid != uid)
        throw StateError(message);
}

DocumentReference FirestoreDiagnosticCounterPrintStore::_lease() const
{
    return _firestore.doc(DiagnosticPaths::counterRuntime(_businessId));
}

DocumentReference FirestoreDiagnosticCounterPrintStore::_job(const QString &orderId) const
{
    requireId(orderId);
    return _firestore.doc(DiagnosticPaths::printJob(_businessId, orderId));
}

// Reckoned from `updatedAt`, which the store sets, rather than from `expiresAt`, which comes from
// the holder's own clock. A lease without a stored time has no end to give, and leaseLive() counts
// it as not live.
std::optional<Timestamp>
FirestoreDiagnosticCounterPrintStore::liveUntil(const DocumentSnapshot &lease)
{
    if (!lease.exists())
        return std::nullopt;
    const std::optional<Timestamp> updatedAt
        = lease[DiagnosticCounterLease::updatedAt].toTimestamp();
    if (!updatedAt)
        return std::nullopt;
    return *updatedAt + kLeaseLength;
}

bool FirestoreDiagnosticCounterPrintStore::leaseLive(const DocumentSnapshot &lease, Timestamp now)
{
    const std::optional<Timestamp> until = liveUntil(lease);
    return until && *until > now;
}

// Estimates the store's present time as the lease's commit time plus the stopwatch time since
// acquire() began. Since the window starts before the commit, the estimate runs ahead: begun at
// 100 s and committed at 102 s as 10:00:00, it gives 10:00:10 at 110 s, when the store has
// 10:00:08. So a lease looks slightly older than it is. None before the first successful acquire()
// and after release().
std::optional<Timestamp> FirestoreDiagnosticCounterPrintStore::_storeNow() const
{
    if (_windowStart && _lastLeaseTime)
        return *_lastLeaseTime + (_stopwatch.elapsed() - *_windowStart);
    return std::nullopt;
}

bool FirestoreDiagnosticCounterPrintStore::_owns(const DocumentSnapshot &lease,
                                                 const QString &sessionId, const QString &uid) const
{
    const std::optional<Timestamp> now = _storeNow();
    return now && namesHolder(lease, sessionId, uid) && leaseLive(lease, *now);
}

// Answers from the stopwatch alone, without asking the store. Whether the document still names
// this session is checked by claim() and finish().
bool FirestoreDiagnosticCounterPrintStore::leaseValid() const
{
    return _windowStart && _stopwatch.elapsed() - *_windowStart < kHolderWindow;
}

std::optional<Timestamp> FirestoreDiagnosticCounterPrintStore::lastLeaseTime() const
{
    return _lastLeaseTime;
}

// Takes the lease, or renews it, since the caller's own lease counts as free. The first
// transaction takes a free lease or finds out the age of another holder's; the second takes over
// one that proved lapsed. False means that another holds it or that the result could not be
// confirmed.
QCoro::Task<bool> FirestoreDiagnosticCounterPrintStore::acquire(QString sessionId)
{
    // Started before anything is asked of the store, so the window ends no later than 58 s
    // after the commit the lease's `updatedAt` names.
    const std::chrono::microseconds started = _stopwatch.elapsed();
    requireId(sessionId);
    const QString uid = _uid();
    auto checking = _access->requireAccess(_businessId);
    co_await checking;

    // The transaction bodies hold this object by a bare pointer, so it has to outlive them; the
    // controller's waiting coroutines keep a shared pointer to the store meanwhile.
    auto self = this;
    // Firestore may run a body again after a conflict, so the probe is overwritten and describes
    // the last attempt that found the lease held.
    auto probe = std::make_shared<LeaseProbe>();
    auto taking
        = _firestore.runTransaction<bool>([self, sessionId, uid, probe](Transaction transaction) {
              return _acquireIn(self, std::move(transaction), sessionId, uid, Value(), probe);
          });
    bool taken = co_await taking;
    if (!taken) {
        // Another holder's lease: its age is told by the commit of the unchanged rewrite, on
        // the store's clock, whatever this computer's clock says.
        const std::optional<Timestamp> storeNow
            = probe->attempt ? probe->attempt->commitTime() : std::nullopt;
        // With a one-minute lease held since 10:00:00, a rewrite committed at 10:00:45 shows it
        // live and the answer is no; one committed at 10:01:05 goes on to the takeover. A missing
        // time counts as still held.
        const std::optional<Timestamp> heldSince = probe->heldSince.toTimestamp();
        if (!storeNow || !heldSince || *heldSince + kLeaseLength > *storeNow)
            co_return false;
        // Passing on the exact commit time makes the takeover conditional: if the holder renews
        // between the two transactions, `updatedAt` no longer equals it and the lease is left
        // alone.
        const Value lapsed = probe->heldSince;
        auto retaking = _firestore.runTransaction<bool>(
            [self, sessionId, uid, lapsed](Transaction transaction) {
                return _acquireIn(self, std::move(transaction), sessionId, uid, lapsed, nullptr);
            });
        taken = co_await retaking;
        if (!taken)
            co_return false;
    }

    // The store fills in the commit time, so it has to be read back, and from the server rather
    // than a cache. The read also shows whether another session has taken the lease since.
    auto reading = _lease().get(Source::Server);
    const DocumentSnapshot lease = co_await reading;
    const std::optional<Timestamp> updatedAt
        = lease[DiagnosticCounterLease::updatedAt].toTimestamp();
    if (!namesHolder(lease, sessionId, uid) || !updatedAt)
        co_return false;
    const std::optional<AuthUser> user = _auth.currentUser();
    if (!user || user->uid != uid)
        co_return false;
    _lastLeaseTime = updatedAt;
    if (!lease[DiagnosticCounterLease::expiresAt].isTimestamp())
        co_return false;
    // Set after the last check, so a refused acquire() opens no new window; an earlier one runs on
    // until it ends or release() closes it.
    _windowStart = started;
    co_return true;
}

// A null `lapsed` means that no other holder's lease has been found lapsed yet. When the lease is
// not free the answer is false, with an unchanged write if a probe is given and no write
// otherwise.
QCoro::Task<bool> FirestoreDiagnosticCounterPrintStore::_acquireIn(
    FirestoreDiagnosticCounterPrintStore *self, Transaction transaction, QString sessionId,
    QString uid, Value lapsed, std::shared_ptr<LeaseProbe> probe)
{
    const DocumentReference leaseRef = self->_lease();
    auto reading = transaction.get(leaseRef);
    const DocumentSnapshot lease = co_await reading;
    self->_requireUid(uid, kHolderLoginChanged);
    const Value heldSince = lease[DiagnosticCounterLease::updatedAt];
    // A lease without a stored commit time was never live; one whose commit time was found
    // a minute old on the store's clock, and that nobody renewed since, is lapsed for good.
    const bool free = !lease.exists() || namesHolder(lease, sessionId, uid)
        || !heldSince.isTimestamp() || (!lapsed.isNull() && heldSince == lapsed);
    if (!free) {
        if (probe) {
            // Written back unchanged only for the commit time the store gives the write.
            transaction.set(leaseRef, lease.data());
            // acquire() asks this copy for the commit time once the transaction is through;
            // `heldSince` is stored with it so that both belong to the same attempt.
            probe->attempt = transaction;
            probe->heldSince = heldSince;
        }
        co_return false;
    }
    // Age checks go by `updatedAt`. `expiresAt` comes from this computer's clock, and acquire()
    // asks no more of it than to be a timestamp.
    const Value data = Value(ValueMap {
        {DiagnosticCounterLease::sessionId.toString(), sessionId},
        {DiagnosticCounterLease::uid.toString(), uid},
        {DiagnosticCounterLease::updatedAt.toString(), FieldValue::serverTimestamp()},
        {DiagnosticCounterLease::expiresAt.toString(), self->_clock.now() + kLeaseLength},
    });
    transaction.set(leaseRef, data);
    co_return true;
}

// False means there is nothing to print, because the referral already has a job or does not exist,
// and the controller goes on to the next slip. A lease that is not live throws instead, which ends
// the controller's drain.
QCoro::Task<bool> FirestoreDiagnosticCounterPrintStore::claim(QString sessionId, QString orderId)
{
    requireId(sessionId);
    // Called for its id check alone, so that a bad order id is refused before the store is asked.
    _job(orderId);
    const QString uid = _uid();
    auto checking = _access->requireAccess(_businessId);
    co_await checking;
    auto self = this;
    auto claiming
        = _firestore.runTransaction<bool>([self, sessionId, orderId, uid](Transaction transaction) {
              return _claimIn(self, std::move(transaction), sessionId, orderId, uid);
          });
    co_return co_await claiming;
}

QCoro::Task<bool>
FirestoreDiagnosticCounterPrintStore::_claimIn(FirestoreDiagnosticCounterPrintStore *self,
                                               Transaction transaction, QString sessionId,
                                               QString orderId, QString uid)
{
    const DocumentReference jobRef = self->_job(orderId);
    std::vector<DocumentReference> documents;
    documents.push_back(self->_lease());
    documents.push_back(jobRef);
    documents.push_back(self->_firestore.doc(DiagnosticPaths::order(self->_businessId, orderId)));
    // Lease, job and order are read in the transaction that writes the job. If two sessions claim
    // one order together, one commit goes through and the other body runs again, finds the job and
    // returns false.
    auto reading = transaction.getAll(std::move(documents));
    const std::vector<DocumentSnapshot> read = co_await reading;
    if (!self->_owns(read[0], sessionId, uid))
        throw StateError(kSessionEnded);
    self->_requireUid(uid, kSessionEnded);
    // Nothing in this class removes a job, so a referral claimed once is refused from then on,
    // even if its print was never finished.
    if (read[1].exists() || !read[2].exists())
        co_return false;
    const Value data = Value(ValueMap {
        {DiagnosticPrintJob::orderId.toString(), orderId},
        {DiagnosticPrintJob::sessionId.toString(), sessionId},
        {DiagnosticPrintJob::uid.toString(), uid},
        {DiagnosticPrintJob::status.toString(), DiagnosticPrintJob::claimed.toString()},
        {DiagnosticPrintJob::createdAt.toString(), FieldValue::serverTimestamp()},
        {DiagnosticPrintJob::updatedAt.toString(), FieldValue::serverTimestamp()},
    });
    transaction.set(jobRef, data);
    co_return true;
}

QCoro::Task<void> FirestoreDiagnosticCounterPrintStore::finish(QString sessionId, QString orderId,
                                                               QString status)
{
    // `claimed` is refused as well: finishing moves a job out of that status and cannot put it
    // back.
    if (status != DiagnosticPrintJob::submitted && status != DiagnosticPrintJob::needsReview)
        throw ArgumentError(kBadStatus);
    requireId(sessionId);
    _job(orderId);
    const QString uid = _uid();
    auto self = this;
    auto finishing = _firestore.runTransaction<void>(
        [self, sessionId, orderId, status, uid](Transaction transaction) {
            return _finishIn(self, std::move(transaction), sessionId, orderId, status, uid);
        });
    co_await finishing;
}

QCoro::Task<void>
FirestoreDiagnosticCounterPrintStore::_finishIn(FirestoreDiagnosticCounterPrintStore *self,
                                                Transaction transaction, QString sessionId,
                                                QString orderId, QString status, QString uid)
{
    const DocumentReference jobRef = self->_job(orderId);
    std::vector<DocumentReference> documents;
    documents.push_back(self->_lease());
    documents.push_back(jobRef);
    auto reading = transaction.getAll(std::move(documents));
    const std::vector<DocumentSnapshot> read = co_await reading;
    const DocumentSnapshot &job = read[1];
    // Only the session and login that claimed the job can finish it, and only once: after the
    // first finish the status is no longer `claimed`.
    if (!self->_owns(read[0], sessionId, uid) || !job.exists()
        || job[DiagnosticPrintJob::sessionId] != Value(sessionId)
        || job[DiagnosticPrintJob::uid] != Value(uid)
        || job[DiagnosticPrintJob::status] != Value(DiagnosticPrintJob::claimed))
        throw StateError(kFinishRefused);
    self->_requireUid(uid, kFinishRefused);
    const Value data = Value(ValueMap {
        {DiagnosticPrintJob::status.toString(), status},
        {DiagnosticPrintJob::updatedAt.toString(), FieldValue::serverTimestamp()},
    });
    // update() changes the two named fields and keeps the claim's order id, holder and creation
    // time; set() would replace the whole document.
    transaction.update(jobRef, data);
}

QCoro::Task<void> FirestoreDiagnosticCounterPrintStore::release(QString sessionId)
{
    // Closed before anything that can throw or wait, so leaseValid() turns false even if the
    // document cannot be removed.
    _windowStart.reset();
    requireId(sessionId);
    const QString uid = _uid();
    const DocumentReference leaseRef = _lease();
    auto releasing
        = _firestore.runTransaction<void>([leaseRef, sessionId, uid](Transaction transaction) {
              return _releaseIn(leaseRef, std::move(transaction), sessionId, uid);
          });
    co_await releasing;
}

QCoro::Task<void> FirestoreDiagnosticCounterPrintStore::_releaseIn(DocumentReference lease,
                                                                   Transaction transaction,
                                                                   QString sessionId, QString uid)
{
    auto reading = transaction.get(lease);
    const DocumentSnapshot current = co_await reading;
    // After a lapse another counter may hold the lease, and removing it unchecked would end that
    // counter's auto print.
    if (namesHolder(current, sessionId, uid))
        transaction.remove(lease);
}

} // namespace parvelo
