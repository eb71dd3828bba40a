/*
 * Adds, edits and removes a staff member's assignment together with the grants that depend on it,
 * each as one store transaction. The public methods clean the input and copy what the transaction
 * needs into a small owner record; the body then reads the owner's profile and the affected
 * assignments in one batch, applies the refusals, and writes last. The signed-in account is
 * compared with the captured uid before and after those reads. A separate lookup fetches the
 * stored grants from the server under the same session checks.
 */
#include "services/staff/staff_grant_service.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_category.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <utility>
#include <vector>

namespace parvelo {

using namespace Qt::StringLiterals;
namespace Field = StaffGrantSchema::Field;

const QString StaffGrantService::accountChangedText
    = u"Your account changed. Reopen staff management."_s;
const QString StaffGrantService::notOwnerText
    = u"Only this public office owner can manage visitor access."_s;
const QString StaffGrantService::ownerNotActiveText
    = u"Only an active business owner can add or change staff access."_s;
const QString StaffGrantService::numberTakenText
    = u"This mobile number already has a staff assignment. Edit the existing assignment or "
      "remove it first."_s;
const QString StaffGrantService::signInAgainText = u"Please sign in again."_s;
const QString StaffGrantService::notYourAssignmentText
    = u"This assignment no longer belongs to your business."_s;
const QString StaffGrantService::newNumberTakenText
    = u"The new number already has a staff assignment."_s;
const QString StaffGrantService::entryGoneText
    = u"This staff entry no longer exists. Nothing was removed."_s;
const QString StaffGrantService::addInputText
    = u"Enter a name, role and valid 10-digit mobile number."_s;
const QString StaffGrantService::editInputText = u"Enter a name, role and valid mobile number."_s;

namespace {

/// What every transaction body works with; copied into the body, so that the service may go
/// while a transaction runs.
struct Owner
{
    // Neither pointer is owned; both objects must outlive the running transaction.
    const AuthClient *auth;
    Firestore *firestore;
    QString uid;
    bool politician;

    DocumentReference doc(const QString &path) const { return firestore->doc(path); }
};

// The captured uid must still be the signed-in one: a page left open across a change of
// account would otherwise write the old owner's grants under the new session.
void checkOwnerSession(const AuthClient &auth, const std::optional<QString> &uid)
{
    const std::optional<QString> current = auth.currentUid();
    // A missing uid on either side is refused too, so a caller past this check may dereference its
    // captured uid.
    if (!uid || !current || *current != *uid)
        throw StateError(StaffGrantService::accountChangedText);
}

// The owner check on the profile read with the transaction's other reads: one call to the
// server instead of one per document.
void checkPoliticianOwner(const DocumentSnapshot &snapshot, const Owner &owner, bool revoking)
{
    const Value profile = snapshot.data();
    if (!snapshot.exists() || profile[u"role"] != Value(u"owner"))
        throw StateError(StaffGrantService::notOwnerText);
    if (owner.politician && !BusinessCategory::isPolitician(profile[UserSchema::Field::category]))
        throw StateError(StaffGrantService::notOwnerText);
    // Withdrawing access skips this test, so a blocked or deactivated owner can still take grants
    // back but not give or change them.
    if (!revoking
        && (profile[u"status"] != Value(u"active") || profile[u"adminAccessBlocked"].isTrue()
            || profile[u"accountDeactivated"].isTrue()))
        throw StateError(StaffGrantService::ownerNotActiveText);
}

/// Checks the session, reads the owner's profile and `paths` at one instant, runs the owner
/// check and checks the session again: the account may have changed while the reads waited.
QCoro::Task<std::vector<DocumentSnapshot>> ownerReads(Transaction transaction, Owner owner,
                                                      bool revoking, std::vector<QString> paths)
{
    checkOwnerSession(*owner.auth, owner.uid);
    // The profile goes first, which lets the owner check use the front entry; it is erased
    // afterwards so that each result has the same index as its path again.
    std::vector<DocumentReference> documents {owner.doc(UserSchema::path(owner.uid))};
    for (const QString &path : paths)
        documents.push_back(owner.doc(path));
    std::vector<DocumentSnapshot> read = co_await transaction.getAll(std::move(documents));
    checkPoliticianOwner(read.front(), owner, revoking);
    checkOwnerSession(*owner.auth, owner.uid);
    read.erase(read.begin());
    co_return read;
}

QCoro::Task<> addInTransaction(Transaction transaction, Owner owner, QString name, QString mobile,
                               QString role, bool queueControl, bool visitorAccess, bool payments)
{
    const QString phoneId = StaffGrantSchema::phoneId(mobile);
    std::vector<QString> paths {StaffGrantSchema::assignmentPath(phoneId)};
    const std::vector<DocumentSnapshot> read
        = co_await ownerReads(transaction, owner, false, std::move(paths));
    // Existence alone refuses, whichever business the assignment names, because the path is built
    // from the number only.
    if (read[0].exists())
        throw StateError(StaffGrantService::numberTakenText);

    // Writes begin only after all reads, as a Firestore transaction requires; the assignment and
    // its grants then appear together or not at all.
    transaction.set(owner.doc(StaffGrantSchema::assignmentPath(phoneId)),
                    StaffGrantSchema::assignmentData(owner.uid, name, mobile, role, queueControl));
    // The literal true enables the grant: a new entry has no enabled switch of its own.
    transaction.set(
        owner.doc(StaffGrantSchema::tenantGrantPath(owner.uid, phoneId)),
        StaffGrantSchema::tenantGrantData(owner.uid, phoneId, true, queueControl, payments));
    if (owner.politician && visitorAccess)
        transaction.set(owner.doc(StaffGrantSchema::visitorGrantPath(owner.uid, phoneId)),
                        StaffGrantSchema::visitorGrantData(owner.uid, phoneId, queueControl));
}

QCoro::Task<> editInTransaction(Transaction transaction, Owner owner, QString oldPhoneId,
                                QString name, QString mobile, QString role, bool enabled,
                                bool queueControl, bool visitorAccess, bool payments)
{
    const QString newPhoneId = StaffGrantSchema::phoneId(mobile);
    // With the number unchanged, only one assignment is read and it is rewritten in place. With a
    // new number a second one is read, so `read[1]` exists only while `moving` is true.
    const bool moving = newPhoneId != oldPhoneId;
    std::vector<QString> paths {StaffGrantSchema::assignmentPath(oldPhoneId)};
    if (moving)
        paths.push_back(StaffGrantSchema::assignmentPath(newPhoneId));
    const std::vector<DocumentSnapshot> read
        = co_await ownerReads(transaction, owner, false, std::move(paths));
    const DocumentSnapshot &old = read[0];
    // Ownership is judged on the document read inside this transaction, so a number reassigned to
    // another business since the list was shown is refused.
    if (!old.exists() || old[Field::businessId] != Value(owner.uid))
        throw StateError(StaffGrantService::notYourAssignmentText);
    if (moving && read[1].exists())
        throw StateError(StaffGrantService::newNumberTakenText);

    if (moving) {
        // The counter grant is not carried over: the owner grants the test counter again.
        transaction.remove(owner.doc(StaffGrantSchema::assignmentPath(oldPhoneId)));
        transaction.remove(owner.doc(StaffGrantSchema::tenantGrantPath(owner.uid, oldPhoneId)));
        transaction.remove(owner.doc(StaffGrantSchema::counterGrantPath(owner.uid, oldPhoneId)));
        if (owner.politician)
            transaction.remove(
                owner.doc(StaffGrantSchema::visitorGrantPath(owner.uid, oldPhoneId)));
    }
    // One write serves both cases: without a move the two ids are equal and the old document is
    // replaced; with a move the assignment is created under the new id from the old document's
    // map.
    transaction.set(
        owner.doc(StaffGrantSchema::assignmentPath(newPhoneId)),
        StaffGrantSchema::editedAssignmentData(old.data().map(), name, mobile, role, queueControl));
    transaction.set(
        owner.doc(StaffGrantSchema::tenantGrantPath(owner.uid, newPhoneId)),
        StaffGrantSchema::tenantGrantData(owner.uid, newPhoneId, enabled, queueControl, payments));
    // Outside a public office, visitor grants are neither written nor removed.
    if (!owner.politician)
        co_return;
    const DocumentReference visitor
        = owner.doc(StaffGrantSchema::visitorGrantPath(owner.uid, newPhoneId));
    // Switching visitor access off has to delete the document, since an earlier grant would
    // otherwise stay stored. Deleting a document that does not exist is no error in Firestore.
    if (StaffGrantSchema::keepsVisitorGrant(enabled, visitorAccess, owner.politician))
        transaction.set(visitor,
                        StaffGrantSchema::visitorGrantData(owner.uid, newPhoneId, queueControl));
    else
        transaction.remove(visitor);
}

QCoro::Task<> removeInTransaction(Transaction transaction, Owner owner, QString phoneId)
{
    const DocumentReference assignment = owner.doc(StaffGrantSchema::assignmentPath(phoneId));
    std::vector<QString> paths {assignment.path()};
    // Passing true selects the lenient owner check for withdrawals; role and session are still
    // tested.
    const std::vector<DocumentSnapshot> read
        = co_await ownerReads(transaction, owner, true, std::move(paths));
    // Telling the owner the access was removed while nothing was found would hide a miss.
    if (!read[0].exists())
        throw StateError(StaffGrantService::entryGoneText);

    if (read[0][Field::businessId] == Value(owner.uid))
        transaction.remove(assignment);
    // This owner's grants lie under the owner's own uid: they go even when the number now
    // belongs to another business.
    transaction.remove(owner.doc(StaffGrantSchema::tenantGrantPath(owner.uid, phoneId)));
    transaction.remove(owner.doc(StaffGrantSchema::counterGrantPath(owner.uid, phoneId)));
    if (owner.politician)
        transaction.remove(owner.doc(StaffGrantSchema::visitorGrantPath(owner.uid, phoneId)));
}

// Row ids come from the store; one that could not name a document has none to act on.
bool namesDocument(const QString &phoneId)
{
    // A slash would split the id into further path segments, so "a/b" would not address a document
    // of this collection, and Firestore reserves "." and "..".
    return !phoneId.isEmpty() && !phoneId.contains(u'/') && phoneId != u"."_s && phoneId != u".."_s;
}

} // namespace

StaffGrantService::StaffGrantService(Firestore &firestore, AuthClient &auth,
                                     std::optional<QString> uid, bool politician)
    : _firestore(firestore)
    , _auth(auth)
    , _uid(std::move(uid))
    , _politician(politician)
{ }

QCoro::Task<> StaffGrantService::add(StaffAddition addition) const
{
    // Trimming comes first, so a name of three spaces is refused as empty, and the trimmed texts
    // are what the transaction receives.
    const QString name = addition.name.trimmed();
    const QString role = addition.role.trimmed();
    const std::optional<QString> mobile = StaffGrantSchema::mobileNumber(addition.mobile);
    if (name.isEmpty() || role.isEmpty() || !mobile || !_uid)
        throw ArgumentError(addInputText);
    const Owner owner {&_auth, &_firestore, *_uid, _politician};
    const bool queueControl = StaffGrantSchema::addQueueControl(
        addition.queueControl, addition.visitorAccess, _politician);
    const bool visitorAccess = addition.visitorAccess;
    const bool payments = addition.payments;
    // The store may run the body more than once when documents change meanwhile, so every value is
    // captured by copy. The lambda is a plain function that hands the copies to a coroutine, whose
    // own parameters then live across suspensions.
    auto running
        = _firestore.runTransaction<void>([owner, name, mobile = *mobile, role, queueControl,
                                           visitorAccess, payments](Transaction transaction) {
              return addInTransaction(transaction, owner, name, mobile, role, queueControl,
                                      visitorAccess, payments);
          });
    co_await running;
}

QCoro::Task<> StaffGrantService::edit(QString oldPhoneId, StaffEdit edit) const
{
    const QString name = edit.name.trimmed();
    const QString role = edit.role.trimmed();
    const std::optional<QString> mobile = StaffGrantSchema::mobileNumber(edit.mobile);
    if (name.isEmpty() || role.isEmpty() || !mobile)
        throw ArgumentError(editInputText);
    // The tests run from input to captured uid to row id, so with several faults the input error
    // wins.
    if (!_uid)
        throw StateError(signInAgainText);
    if (!namesDocument(oldPhoneId))
        throw StateError(notYourAssignmentText);
    const Owner owner {&_auth, &_firestore, *_uid, _politician};
    const bool enabled = edit.enabled;
    // The flags are worked out once, before the transaction, so each attempt writes the same
    // values.
    const bool queueControl = StaffGrantSchema::editQueueControl(enabled, edit.queueControl,
                                                                 edit.visitorAccess, _politician);
    const bool visitorAccess = edit.visitorAccess;
    const bool payments = StaffGrantSchema::editPayments(enabled, edit.payments);
    auto running = _firestore.runTransaction<void>([owner, oldPhoneId, name, mobile = *mobile, role,
                                                    enabled, queueControl, visitorAccess,
                                                    payments](Transaction transaction) {
        return editInTransaction(transaction, owner, oldPhoneId, name, mobile, role, enabled,
                                 queueControl, visitorAccess, payments);
    });
    co_await running;
}

QCoro::Task<> StaffGrantService::remove(QString phoneId) const
{
    // Besides failing early, this guarantees that `_uid` holds a value, which the dereference
    // below relies on; the session is checked again inside the transaction.
    checkOwnerSession(_auth, _uid);
    if (!namesDocument(phoneId))
        throw StateError(entryGoneText);
    const Owner owner {&_auth, &_firestore, *_uid, _politician};
    auto running = _firestore.runTransaction<void>([owner, phoneId](Transaction transaction) {
        return removeInTransaction(transaction, owner, phoneId);
    });
    co_await running;
}

QCoro::Task<StaffGrants> StaffGrantService::grantsOf(QString phoneId) const
{
    // Everything needed after a suspension is copied or bound here, and both document references
    // are built before the first read, so the resumed coroutine does not touch the service object.
    const AuthClient &auth = _auth;
    const std::optional<QString> uid = _uid;
    const bool politician = _politician;
    checkOwnerSession(auth, uid);
    if (!namesDocument(phoneId))
        throw StateError(entryGoneText);
    const DocumentReference tenantGrant
        = _firestore.doc(StaffGrantSchema::tenantGrantPath(*uid, phoneId));
    const DocumentReference visitorGrant
        = _firestore.doc(StaffGrantSchema::visitorGrantPath(*uid, phoneId));

    StaffGrants grants;
    const DocumentSnapshot tenant = co_await tenantGrant.get(Source::Server);
    // A missing tenant grant is not an error: the field keeps its default.
    if (tenant.exists())
        grants.tenantGrant = tenant.data().map();
    if (politician) {
        const DocumentSnapshot visitor = co_await visitorGrant.get(Source::Server);
        // A missing visitor document reads as both flags off; outside a public office the flags
        // keep their defaults.
        grants.visitorEnabled = visitor.exists() && visitor[Field::enabled].isTrue();
        grants.visitorCanControlVisits
            = visitor.exists() && visitor[Field::canControlVisits].isTrue();
    }
    // A change of account during the reads throws here, so the old owner's grants are not returned
    // to the new session.
    checkOwnerSession(auth, uid);
    co_return grants;
}

} // namespace parvelo
