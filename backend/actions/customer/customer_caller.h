#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// The customer a request comes from: the caller's own profile `users/{uid}`, read in the
/// action's transaction, with the role "customer" and neither `accountDeactivated` nor
/// `adminAccessBlocked` true. Refuses "permission-denied" otherwise; returns the profile.
QCoro::Task<Value> requireCustomer(ActionRequest request);

/// The `keyOwner` of the customer's keyed actions: the caller, checked as requireCustomer does,
/// so that a stored reply goes back only to a customer who may still act.
QCoro::Task<QString> customerKeyOwner(ActionRequest request);

} // namespace parvelo
