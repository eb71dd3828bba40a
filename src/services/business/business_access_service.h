#pragma once

#include "platform/subscription.h"
#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace parvelo {

class Firestore;

/// A document as the access decision sees it: its fields, or none while it does not exist.
using OptionalDocument = std::optional<Value>;

/// The callbacks of watchUser(). Items and errors arrive later on the event loop, never
/// inside the call that starts the watch; none arrive once its Subscription has ended.
struct UserDocumentCallbacks
{
    std::function<void(const OptionalDocument &)> onNext;
    /// The watch stops after an error.
    std::function<void(std::exception_ptr)> onError;
};

/// The callbacks of watchMembership().
struct MembershipCallbacks
{
    /// The confirmed membership, or none when there is none.
    std::function<void(const OptionalDocument &)> onMembership;
    /// The assignment now names another business, whose grant has not answered yet: what was
    /// emitted before no longer holds, and nothing is known until the next membership.
    std::function<void()> onPending;
    /// The watch stops after an error.
    std::function<void(std::exception_ptr)> onError;
};

/// Reads and follows the documents behind a business access decision: the accounts
/// `users/{uid}`, the staff assignment `business_staff/{phoneE164}` and the owner's grant
/// `tenant_staff/{businessId}__{phoneE164}`.
class FirestoreBusinessAccessStore final
{
public:
    /// `firestore` must outlive this object and every task and watch it started.
    explicit FirestoreBusinessAccessStore(Firestore &firestore);

    /// The data of `users/{uid}` read from the server (never from the cache); none when the
    /// document does not exist.
    QCoro::Task<OptionalDocument> readUser(QString uid) const;

    /// The confirmed membership of `phoneE164` from server reads; none when the assignment is
    /// missing, names no valid business, or its grant does not confirm it.
    QCoro::Task<OptionalDocument> readMembership(QString phoneE164) const;

    /// One item per snapshot of `users/{uid}`. A watch that cannot start reports the failure
    /// through onError.
    Subscription watchUser(const QString &uid, UserDocumentCallbacks callbacks) const;

    /// The confirmed membership of `phoneE164` as the assignment and its grant change.
    ///
    /// Nothing is emitted until the grant named by the assignment has answered. While the
    /// assignment keeps naming the same business, the grant listener stays and every new
    /// assignment snapshot is confirmed against the last grant at once; an assignment that
    /// names another business emits onPending until its grant answers; an assignment that is
    /// deleted or names no valid business emits none at once.
    Subscription watchMembership(const QString &phoneE164, MembershipCallbacks callbacks) const;

private:
    Firestore &_firestore;
};

} // namespace parvelo
