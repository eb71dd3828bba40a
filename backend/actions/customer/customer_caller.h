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

/// How old a sign-in may be and still prove a booking's mobile: the OTP the customer has just
/// given, not a phone that merely stayed linked to the account.
inline constexpr qint64 kBookingPhoneProofSeconds = 300;

/// True when the caller's ID token proves the booking's ten-digit `customerPhone` at `now`: its
/// verified phone is "+91" and those digits, and its sign-in is at most
/// kBookingPhoneProofSeconds old (a sign-in dated after `now` by clock skew counts as fresh).
bool provesBookingPhone(const ActionCaller &caller, const QString &customerPhone, Timestamp now);

/// True when the caller's ID token proves some Indian mobile at `now`, "+91" and ten digits
/// from a sign-in at most kBookingPhoneProofSeconds old, whichever booking it may belong to:
/// what can be known of a proof before any booking is looked up.
bool hasFreshPhoneProof(const ActionCaller &caller, Timestamp now);

/// True when the token document keeps a proof given earlier: its "customerVerifiedPhone" is
/// "+91" and its current "customerPhone", so a changed mobile asks for proof again.
bool keepsBookingPhoneProof(const Value &token);

} // namespace parvelo
