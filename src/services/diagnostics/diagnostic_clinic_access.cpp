#include "services/diagnostics/diagnostic_clinic_access.h"

#include "models/accounts/account_standing.h"
#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_clinic_access_detail {
namespace {

using Session = DiagnosticClinicAccess::Session;

const QString kSignIn = u"Sign in again before continuing."_s;
const QString kSessionChanged = u"Your session changed. Reopen the clinic."_s;
const QString kBadId = u"The clinic or test identifier is invalid."_s;
const QString kOwnerOnly = u"Only the doctor can prescribe or configure tests."_s;
const QString kClinicInactive = u"This clinic account is not active. Contact the administrator."_s;
const QString kStaffPhone = u"A verified staff mobile number is required."_s;
const QString kNoCounterAccess = u"The doctor has not enabled your test-counter access."_s;

bool hasText(const Value &document, QStringView key, QStringView expected)
{
    return document[key].isText() && document[key].text() == expected;
}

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

void checkDiagnosticCounterAccess(const DiagnosticClinicAccess::Session &session,
                                  const QString &businessId, bool doctor, bool staffPhone,
                                  const std::vector<DocumentSnapshot> &documents)
{
    const Value profile = documents.at(0).data();
    if (!documents.at(0).exists() || !clinic_access_ns::hasText(profile, u"role", u"owner")
        || !clinic_access_ns::hasText(profile, u"status", u"active") || isAccountSuspended(profile))
        throw StateError(clinic_access_ns::kClinicInactive);
    if (doctor)
        return;
    if (!staffPhone)
        throw StateError(clinic_access_ns::kStaffPhone);

    const Value staff = documents.at(1).data();
    const Value assignment = documents.at(2).data();
    const Value grant = documents.at(3).data();
    const bool enabled = documents.at(1).exists()
        && clinic_access_ns::hasText(staff, u"role", u"staff")
        && clinic_access_ns::hasText(staff, u"status", u"active")
        && clinic_access_ns::hasText(staff, u"businessId", businessId) && !isAccountSuspended(staff)
        && documents.at(2).exists()
        && clinic_access_ns::hasText(assignment, u"businessId", businessId)
        && documents.at(3).exists() && grant[u"schemaVersion"] == Value(1)
        && clinic_access_ns::hasText(grant, u"phoneE164", *session.phone)
        && grant[u"enabled"].isTrue();
    if (!enabled)
        throw StateError(clinic_access_ns::kNoCounterAccess);
}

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
    if (!user || user->uid != session.uid || user->phoneNumber != session.phone)
        throw StateError(clinic_access_ns::kSessionChanged);
}

void DiagnosticClinicAccess::requireId(const QString &value)
{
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
    const bool doctor = session.uid == businessId;
    if (ownerOnly && !doctor)
        throw StateError(clinic_access_ns::kOwnerOnly);

    // The staff documents are read together with the profile; the checks still go in the
    // rule's order, so the clinic's own standing is refused first.
    static const QRegularExpression phonePattern(u"^\\+[1-9][0-9]{7,14}$"_s);
    const bool staffPhone
        = !doctor && session.phone && phonePattern.match(*session.phone).hasMatch();
    std::vector<DocumentReference> refs {firestore->doc(UserSchema::path(businessId))};
    if (staffPhone) {
        refs.push_back(firestore->doc(UserSchema::path(session.uid)));
        refs.push_back(firestore->doc(StaffGrantSchema::assignmentPath(*session.phone)));
        refs.push_back(firestore->doc(DiagnosticPaths::staff(businessId, *session.phone)));
    }
    auto reading = transaction.getAll(std::move(refs));
    const std::vector<DocumentSnapshot> documents = co_await reading;
    requireSameSession(*auth, session);

    checkDiagnosticCounterAccess(session, businessId, doctor, staffPhone, documents);
    if (!doctor)
        requireSameSession(*auth, session);
    co_return documents.at(0).data().map();
}

} // namespace parvelo
