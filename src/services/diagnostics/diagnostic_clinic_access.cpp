/*
 * Decides whether the signed-in user may act for a clinic's tests, in a transaction of its own or
 * inside a caller's. requireAccess captures the user and opens a transaction whose body reaches
 * checkIn through accessOnly; a writer calls checkIn directly with its own transaction. checkIn
 * first refuses what it can without reading, then lets readDiagnosticCounterAccess read the
 * documents and apply the rule, and compares the session again after that wait.
 */
#include "services/diagnostics/diagnostic_clinic_access.h"

#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_counter_access_check.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_clinic_access_detail {
namespace {

using Session = DiagnosticClinicAccess::Session;

const QString kSignIn = u"Sign in again before continuing."_s;
const QString kSessionChanged = u"Your session changed. Reopen the clinic."_s;
const QString kBadId = u"The clinic or test identifier is invalid."_s;
const QString kOwnerOnly = u"Only the doctor can prescribe or configure tests."_s;

// Discards the profile map that checkIn returns, since a body for runTransaction<void> has to be a
// task without a result.
QCoro::Task<void> accessOnly(Firestore *firestore, const AuthClient *auth, Transaction transaction,
                             QString businessId, Session session, bool ownerOnly)
{
    auto checking
        = DiagnosticClinicAccess::checkIn(firestore, auth, std::move(transaction),
                                          std::move(businessId), std::move(session), ownerOnly);
    co_await checking;
}

} // namespace
} // namespace parvelo::diagnostic_clinic_access_detail

namespace parvelo {

namespace clinic_access_ns = diagnostic_clinic_access_detail;

DiagnosticClinicAccess::DiagnosticClinicAccess(Firestore &firestore, AuthClient &auth)
    : _firestore(firestore)
    , _auth(auth)
{ }

DiagnosticClinicAccess::Session DiagnosticClinicAccess::session(const AuthClient &auth)
{
    const std::optional<AuthUser> user = auth.currentUser();
    if (!user)
        throw StateError(clinic_access_ns::kSignIn);
    return Session {user->uid, user->phoneNumber};
}

void DiagnosticClinicAccess::requireSameSession(const AuthClient &auth, const Session &session)
{
    const std::optional<AuthUser> user = auth.currentUser();
    // Two absent phone numbers compare equal, so a sign-in without one stays valid while the uid
    // is the same. Gaining, losing or changing a number counts as another session.
    if (!user || user->uid != session.uid || user->phoneNumber != session.phone)
        throw StateError(clinic_access_ns::kSessionChanged);
}

void DiagnosticClinicAccess::requireId(const QString &value)
{
    // A "/" would split the id into further path segments, so "a/b" would address a different
    // document from the one meant.
    if (value.isEmpty() || value != value.trimmed() || value.contains(u'/'))
        throw ArgumentError(clinic_access_ns::kBadId);
}

std::optional<Value> DiagnosticClinicAccess::confirmed(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists() || snapshot.metadata().isFromCache
        || snapshot.metadata().hasPendingWrites)
        return std::nullopt;
    return snapshot.data();
}

QCoro::Task<void> DiagnosticClinicAccess::requireAccess(QString businessId, bool ownerOnly)
{
    // The body gets pointers and copies instead of this, and nothing after the wait touches a
    // member.
    Firestore *firestore = &_firestore;
    const AuthClient *auth = &_auth;
    const Session captured = session(_auth);
    auto running = firestore->runTransaction<void>(
        [firestore, auth, businessId, captured, ownerOnly](Transaction transaction) {
            return clinic_access_ns::accessOnly(firestore, auth, std::move(transaction), businessId,
                                                captured, ownerOnly);
        });
    co_await running;
}

QCoro::Task<ValueMap> DiagnosticClinicAccess::checkIn(Firestore *firestore, const AuthClient *auth,
                                                      Transaction transaction, QString businessId,
                                                      Session session, bool ownerOnly)
{
    requireId(businessId);
    requireSameSession(*auth, session);
    // A clinic's id is its doctor's uid. For clinic "d1", the user "d1" is the doctor, while "s7"
    // is refused here under ownerOnly, before any document is read.
    const bool doctor = session.uid == businessId;
    if (ownerOnly && !doctor)
        throw StateError(clinic_access_ns::kOwnerOnly);

    auto reading = readDiagnosticCounterAccess(firestore, std::move(transaction), businessId,
                                               CounterSession {session.uid, session.phone, true});
    const DiagnosticCounterAccessCheck check = co_await reading;
    // Tested before the decision is used: if the account changed during the read, the caller gets
    // the session error and not a refusal or approval that was worked out for the earlier user.
    requireSameSession(*auth, session);
    if (!check.access.allowed())
        throw StateError(check.access.writeMessage());
    // The dereference holds only as long as an allowed decision implies that the owner's profile
    // was found. A change to the rule has to keep that.
    co_return check.ownerDocument->map();
}

} // namespace parvelo
