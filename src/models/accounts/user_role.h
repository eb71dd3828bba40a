#pragma once

#include "platform/value.h"

namespace parvelo {

/// True when `role` is one of the account roles "owner", "staff", "customer", "pharmacy" or
/// "pathology"; anything else (absent, another type, another text) is not a known account.
bool isKnownUserRole(const Value &role);

} // namespace parvelo
