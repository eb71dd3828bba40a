#pragma once

#include "models/customer/customer_token_update.h"
#include "platform/subscription.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace parvelo {

class CustomerBookingReceipt;
class Firestore;

/// One answer of a followed booking: the merged state, or why there is none now.
struct CustomerTokenEvent
{
    std::optional<CustomerTokenUpdate> update;
    /// Set when the update is not: a session that changed, a document that does not belong
    /// to the receipt, or a listener that failed.
    std::exception_ptr error;
};

/// Follows the two back-end documents of one saved booking, the customer's copy of the token
/// and the day's public queue, through the live-document kit, and merges them into one
/// CustomerTokenUpdate once both have answered. The customer side never writes either.
class FirestoreCustomerTokenSource final
{
public:
    using CurrentUid = std::function<std::optional<QString>()>;

    static inline const QString sessionChangedMessage
        = QStringLiteral("Your sign-in session changed.");

    /// `firestore` must outlive every watch.
    FirestoreCustomerTokenSource(Firestore &firestore, CurrentUid currentUid);

    /// Starts following `receipt`; `onEvent` runs later on the event loop for every answer.
    /// Ending the Subscription stops both listeners. Throws StateError sessionChangedMessage
    /// at once, following nothing, for an invalid receipt or one of another account than the
    /// signed-in one.
    Subscription watch(const CustomerBookingReceipt &receipt,
                       std::function<void(const CustomerTokenEvent &)> onEvent) const;

private:
    Firestore &_firestore;
    CurrentUid _currentUid;
};

} // namespace parvelo
