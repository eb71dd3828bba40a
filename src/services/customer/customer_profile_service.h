#pragma once

#include "models/customer/customer_contact_profile.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Firestore;

/// A customer's own account document: read from the server only, and the name changed in a
/// transaction that re-reads and re-checks the document and merges the name alone.
class CustomerProfileService final
{
public:
    using CurrentUid = std::function<std::optional<QString>()>;

    static inline const QString sessionChangedMessage
        = QStringLiteral("Your sign-in session changed. Please sign in again.");

    /// `firestore` must outlive every call.
    CustomerProfileService(Firestore &firestore, CurrentUid currentUid);

    /// The contact profile of `uid`. Throws StateError sessionChangedMessage when `uid` is not
    /// the signed-in account before or after the read, StateError
    /// CustomerContactProfile::unavailableMessage for a document that is no usable customer
    /// profile, and the store's errors.
    QCoro::Task<CustomerContactProfile> read(QString uid) const;
    /// Sets the trimmed name of `profile` on `users/{uid}`, merged, nothing else changed.
    /// Throws ArgumentError CustomerContactProfile::nameMessage first, then as read().
    QCoro::Task<> save(QString uid, CustomerContactProfile profile) const;

private:
    Firestore &_firestore;
    CurrentUid _currentUid;
};

} // namespace parvelo
