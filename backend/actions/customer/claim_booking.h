#pragma once

#include "backend/host/action_registry.h"

namespace parvelo {

/// "claimBooking" in one of three shapes: {bookingCode} (a counter's six-digit code),
/// {queueId, tokenId, claimSecret} (a long code) or {queueId, tokenId} (a booking the caller
/// holds, asked about again). Attaches the booking to the signed-in customer once their ID
/// token proves its mobile with a fresh OTP, or re-verifies one they hold, writing the token's
/// `customerUid` and `customerVerifiedPhone` and the customer's copy in one commit. Replies
/// with the receipt map; a repeat gives the same reply. Wrong codes and mobiles count towards
/// an hourly limit for the caller and for everyone.
QCoro::Task<ValueMap> claimBooking(ActionRequest request);

/// The limit "claimBooking" is registered with: "not-found" and the mobile mismatch count, ten
/// per caller and five hundred overall in any hour.
ActionAttemptLimit claimBookingAttemptLimit();

void addClaimBooking(ActionRegistry &registry);

} // namespace parvelo
