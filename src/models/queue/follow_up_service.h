#pragma once

#include "platform/value.h"

namespace parvelo {

/// Whether an online consultation booking still waits for its fee to be settled in the payment
/// ledger; while it does, the token may not be completed, treated, referred or given a receipt.
bool requiresConsultationFeeFinalization(const Value &token);

} // namespace parvelo
