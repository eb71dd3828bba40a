/*
 * Loads and replaces the opening hours held in one field of the business profile. Values pass
 * through unchecked in both directions, so their shape is a matter for the caller.
 */
#include "services/business/timing_store.h"

#include "models/accounts/user_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

const QString kTimingsField = QStringLiteral("timings");

} // namespace

FirestoreTimingStore::FirestoreTimingStore(Firestore &firestore)
    : _firestore(&firestore)
{ }

QCoro::Task<std::optional<Value>> FirestoreTimingStore::load(QString businessId) const
{
    auto reading = _firestore->doc(UserSchema::path(businessId)).get(Source::Server);
    const DocumentSnapshot profile = co_await reading;
    if (!profile.exists())
        throw StateError(QStringLiteral("Business profile is unavailable."));
    Value timings = profile.get(kTimingsField);
    // A profile without hours gives none, while a missing profile has already thrown above, so the
    // caller can tell the two apart.
    if (timings.isNull())
        co_return std::nullopt;
    co_return timings;
}

QCoro::Task<> FirestoreTimingStore::save(QString businessId, Value timings) const
{
    ValueMap fields;
    fields.insert(kTimingsField, std::move(timings));
    auto updating = _firestore->doc(UserSchema::path(businessId)).update(Value(std::move(fields)));
    co_await updating;
}

} // namespace parvelo
