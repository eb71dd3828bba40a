/*
 * Copies the verified login fields of the signed-in user into that user's profile document. sync()
 * checks the session and runs syncInTransaction() in a store transaction, which reads the profile,
 * lets mayBeUpdated() judge it and writes only the fields that differ.
 */
#include "services/accounts/account_identity_profile_sync.h"

#include "models/accounts/account_login_identity.h"
#include "models/accounts/user_role.h"
#include "models/accounts/user_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/accounts/account_linking_service.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

bool mayBeUpdated(const DocumentSnapshot &profile, const QString &uid)
{
    if (!profile.exists())
        return false;
    const Value data = profile.data();
    // A profile with no uid, or a null one, passes; only a different uid is refused.
    if (data.contains(u"uid") && !data[u"uid"].isNull() && data[u"uid"] != Value(uid))
        return false;
    if (!isKnownUserRole(data[u"role"]))
        return false;
    return !data[u"accountDeactivated"].isTrue() && !data[u"adminAccessBlocked"].isTrue();
}

// The store may run this again when the document changes under it; every run checks the
// session and the profile anew, so a stale decision is never committed.
QCoro::Task<> syncInTransaction(Transaction transaction, DocumentReference profileRef,
                                AccountLinkingService linking, QString uid)
{
    linking.requireUser(uid);
    auto reading = transaction.get(profileRef);
    const DocumentSnapshot profile = co_await reading;
    // The user is taken after the read, because the session may have changed during the wait and
    // the copied identity must belong to the user just checked.
    const AuthUser user = linking.requireUser(uid);

    if (!mayBeUpdated(profile, uid))
        throw StateError(u"This profile cannot be updated. Please sign in again."_s);

    const Value current = profile.data();
    const ValueMap verified = AccountLoginIdentity::fromUser(user).verifiedProfileFields();
    ValueMap changes;
    // If three fields are verified and one differs, the update carries that one entry; if none
    // differs, nothing is written.
    for (const auto &[key, value] : verified) {
        if (current[key] != value)
            changes.insert(key, value);
    }
    if (!changes.isEmpty())
        transaction.update(profileRef, Value(std::move(changes)));
}

} // namespace

AccountIdentityProfileSync::AccountIdentityProfileSync(Firestore &firestore, AuthClient &auth)
    : _firestore(firestore)
    , _auth(auth)
{ }

QCoro::Task<> AccountIdentityProfileSync::sync(QString uid) const
{
    const AccountLinkingService linking(_auth);
    linking.requireUser(uid);
    const DocumentReference profileRef = _firestore.doc(UserSchema::path(uid));
    // Captures by value, so each run of the transaction starts from the same reference, linking
    // service and uid.
    auto running = _firestore.runTransaction<void>([=](Transaction transaction) {
        return syncInTransaction(transaction, profileRef, linking, uid);
    });
    co_await running;
    linking.requireUser(uid);
}

} // namespace parvelo
