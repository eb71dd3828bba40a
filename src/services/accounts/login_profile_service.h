#pragma once

#include "services/api/secure_api.h"

#include <QString>

#include <QCoroTask>

namespace parvelo {

class AuthClient;

/// Runs right after every sign-in on the login page: asks the back end through
/// "bootstrapProfile" to create or bring up to date the caller's account document, and checks
/// that the reply describes a usable account. The back end decides the role; the client only
/// sends the side chosen and validates the answer.
class LoginProfileService final
{
public:
    /// `auth` must outlive the service, and the service every `prepare` it started.
    LoginProfileService(AuthClient &auth, SecureActionCall secureAction);

    /// The role of the prepared account. Fails with a StateError whose text is shown, or with
    /// the secure action's own SecureApiException; the account changing (uid or phone number)
    /// while the back end works fails too.
    QCoro::Task<QString> prepare(bool customerLogin) const;

private:
    AuthClient &_auth;
    SecureActionCall _secureAction;
};

} // namespace parvelo
