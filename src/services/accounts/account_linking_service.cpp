#include "services/accounts/account_linking_service.h"

#include "platform/auth/auth_client.h"
#include "platform/auth/auth_exception.h"

using namespace Qt::StringLiterals;

namespace parvelo {

AccountLinkingService::AccountLinkingService(AuthClient &auth)
    : _auth(auth)
{ }

AuthUser AccountLinkingService::requireUser(const QString &uid) const
{
    std::optional<AuthUser> user = _auth.currentUser();
    if (!user || user->uid != uid)
        throw AuthException(u"user-mismatch"_s,
                            u"Your session changed. Close this screen and sign in again."_s);
    return *std::move(user);
}

} // namespace parvelo
