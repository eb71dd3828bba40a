/*
 * Reads the raw profile through `UserProfile`, so both apply one suspension rule.
 */
#include "models/accounts/account_standing.h"

#include "models/accounts/user_profile.h"

namespace parvelo {

bool isAccountSuspended(const Value &profile)
{
    return UserProfile::fromMap(profile).isSuspended();
}

} // namespace parvelo
