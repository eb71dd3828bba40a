#pragma once

#include "platform/value.h"

namespace parvelo {

/// True when the administrators have deactivated or blocked the account whose profile is
/// `profile`: `accountDeactivated` or `adminAccessBlocked` is exactly true. Such an account
/// keeps no right it was granted, whatever its other fields say.
bool isAccountSuspended(const Value &profile);

} // namespace parvelo
