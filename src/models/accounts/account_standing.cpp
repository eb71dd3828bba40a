#include "models/accounts/account_standing.h"

namespace parvelo {

bool isAccountSuspended(const Value &profile)
{
    // Only a stored true counts: a damaged flag ("true" as text, 1) is not an administrator's act.
    return profile[u"accountDeactivated"].isTrue() || profile[u"adminAccessBlocked"].isTrue();
}

} // namespace parvelo
