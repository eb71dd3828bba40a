#pragma once

#include "backend/actions/customer/claimed_token.h"
#include "backend/host/action_registry.h"

namespace parvelo {

/// Uniform draws from libsodium's secure random source.
quint32 secureBookingCodeDraw();

/// "issueBookingClaim" {queueId, tokenId}: the six-digit code that lets the patient attach a
/// counter token to their customer account, for the owner or staff who run the token's queue.
/// A token keeps one code while it lives: its live code comes back with nothing written;
/// otherwise a fresh code, unique among live codes, is written with its claim document in one
/// commit. Replies {queueId, tokenId, bookingCode}.
QCoro::Task<ValueMap> issueBookingClaim(ActionRequest request, BookingCodeDraw draw);

void addIssueBookingClaim(ActionRegistry &registry, BookingCodeDraw draw = secureBookingCodeDraw);

} // namespace parvelo
