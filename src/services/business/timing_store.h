#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace parvelo {

class Firestore;

/// The opening hours that the business profile `users/{businessId}` keeps in its field
/// "timings", as the timings page reads and writes them.
class FirestoreTimingStore final
{
public:
    /// `firestore` must outlive the store and its tasks.
    explicit FirestoreTimingStore(Firestore &firestore);

    /// The stored value as it stands, none when the profile holds none. Reads the server, never
    /// a cached copy: the owner edits what is really stored. A missing profile is a StateError.
    QCoro::Task<std::optional<Value>> load(QString businessId) const;

    /// Replaces the field "timings" and nothing else; fails "not-found" when the profile does
    /// not exist, so a removed account is never recreated.
    QCoro::Task<> save(QString businessId, Value timings) const;

private:
    Firestore *_firestore;
};

} // namespace parvelo
