/*
 * Reads a customer's account document and changes the name in it, checking before and after the
 * waits that the given uid is still the one signed in. The service methods only start free
 * coroutines. A save runs a transaction whose body reads the document, requires it to be usable
 * and then merges the new name.
 */
#include "services/customer/customer_profile_service.h"

#include "models/accounts/user_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <utility>

namespace parvelo {

namespace {

using ProfileUid = CustomerProfileService::CurrentUid;

// With nobody signed in the optional is empty and never equals the uid, so a signed-out caller
// fails here as well.
void requireProfileSession(const ProfileUid &currentUid, const QString &uid)
{
    // A uid with "/" would name another document than the account's own.
    if (uid.isEmpty() || uid.contains(u'/') || currentUid() != std::optional(uid))
        throw StateError(CustomerProfileService::sessionChangedMessage);
}

// Free coroutines with their own copies: the service may go while a wait runs.
QCoro::Task<CustomerContactProfile> readProfile(Firestore *firestore, ProfileUid currentUid,
                                                QString uid)
{
    requireProfileSession(currentUid, uid);
    // Never the cache: a profile the administrators have since blocked must not show.
    auto reading = firestore->doc(UserSchema::path(uid)).get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    requireProfileSession(currentUid, uid);
    CustomerContactProfile::requireUsable(snapshot.dataIfExists(), uid);
    co_return CustomerContactProfile::fromData(snapshot.data());
}

// Firestore may run a transaction body again when the document changed meanwhile, so the session
// and document checks sit inside it and repeat on each attempt.
QCoro::Task<> saveProfileName(Transaction transaction, DocumentReference profileRef,
                              ProfileUid currentUid, QString uid, QString name)
{
    requireProfileSession(currentUid, uid);
    auto reading = transaction.get(profileRef);
    const DocumentSnapshot snapshot = co_await reading;
    requireProfileSession(currentUid, uid);
    CustomerContactProfile::requireUsable(snapshot.dataIfExists(), uid);
    transaction.set(profileRef, Value(ValueMap {{UserSchema::Field::name.toString(), name}}),
                    SetOptions {true});
}

QCoro::Task<> saveProfile(Firestore *firestore, ProfileUid currentUid, QString uid,
                          CustomerContactProfile profile)
{
    // Comes before the session check and any store call, so a bad name fails even when nobody is
    // signed in.
    profile.validateName();
    requireProfileSession(currentUid, uid);
    const DocumentReference profileRef = firestore->doc(UserSchema::path(uid));
    const QString name = profile.name.trimmed();
    auto running = firestore->runTransaction<void>([=](Transaction transaction) {
        return saveProfileName(transaction, profileRef, currentUid, uid, name);
    });
    co_await running;
    // By now the name is committed: a session change found here fails the call but does not undo
    // the write.
    requireProfileSession(currentUid, uid);
}

} // namespace

CustomerProfileService::CustomerProfileService(Firestore &firestore, CurrentUid currentUid)
    : _firestore(firestore)
    , _currentUid(std::move(currentUid))
{ }

QCoro::Task<CustomerContactProfile> CustomerProfileService::read(QString uid) const
{
    return readProfile(&_firestore, _currentUid, std::move(uid));
}

QCoro::Task<> CustomerProfileService::save(QString uid, CustomerContactProfile profile) const
{
    return saveProfile(&_firestore, _currentUid, std::move(uid), std::move(profile));
}

} // namespace parvelo
