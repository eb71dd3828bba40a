#pragma once

#include "platform/auth/auth_user.h"

#include <QString>

namespace parvelo {

class AuthClient;

/// The login methods of the signed-in account. Every operation is bound to the uid the caller
/// expects and stops with "user-mismatch" once another user (or nobody) is signed in.
class AccountLinkingService final
{
public:
    /// `auth` must outlive the service.
    explicit AccountLinkingService(AuthClient &auth);

    /// The signed-in user when its uid is `uid`; otherwise an AuthException "user-mismatch"
    /// with "Your session changed. Close this screen and sign in again.".
    AuthUser requireUser(const QString &uid) const;

private:
    AuthClient &_auth;
};

} // namespace parvelo
