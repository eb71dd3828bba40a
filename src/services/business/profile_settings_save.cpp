/*
 * Writes edited profile settings in a transaction, together with the directory keys derived from
 * them. save() checks the account and starts the transaction; its body reads the profile, checks
 * the account again, computes the keys and queues one update.
 */
#include "services/business/profile_settings_save.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_profile.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

namespace parvelo::ProfileSettingsSave {

namespace {

// When nobody is signed in, currentUid() gives an empty optional, which equals no uid, so signing
// out is refused too.
void requireSameAccount(const CurrentUid &currentUid, const QString &uid)
{
    if (currentUid() != uid)
        throw StateError(accountChangedText);
}

// The store runs this again when the profile changes before the commit, so the directory keys
// always come from the version that the write lands on.
QCoro::Task<> saveInTransaction(Transaction transaction, DocumentReference profileRef,
                                CurrentUid currentUid, QString uid, ValueMap fields)
{
    auto reading = transaction.get(profileRef);
    const DocumentSnapshot profile = co_await reading;
    // The user may have changed during the read; throwing here comes before any write is queued.
    requireSameAccount(currentUid, uid);
    const Value stored = profile.data();
    if (!profile.exists() || !stored.isMap())
        throw StateError(unavailableText);

    // The merged map only feeds the directory computation, with edited values winning over stored
    // ones. Writing it back would also rewrite keys that the form never touched.
    ValueMap merged = stored.map();
    for (const auto &[key, value] : fields)
        merged.insert(key, value);
    ValueMap changes = fields;
    for (const auto &[key, value] : clinicDirectoryFields(Value(std::move(merged))))
        changes.insert(key, value);
    transaction.update(profileRef, Value(std::move(changes)));
}

} // namespace

QCoro::Task<> save(Firestore *firestore, CurrentUid currentUid, QString uid, ValueMap fields)
{
    requireSameAccount(currentUid, uid);
    const DocumentReference profileRef = firestore->doc(UserSchema::path(uid));
    auto running = firestore->runTransaction<void>([=](Transaction transaction) {
        return saveInTransaction(transaction, profileRef, currentUid, uid, fields);
    });
    co_await running;
}

} // namespace parvelo::ProfileSettingsSave
