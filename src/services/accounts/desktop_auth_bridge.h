#pragma once

#include "platform/auth/auth_credential.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace parvelo {

/// Turns a browser hand-off into the credential that the auth client signs in with.
class DesktopAuthBridge final
{
public:
    /// A Google credential carrying only the ID token the page posted; `expectedEmail`, when
    /// given, is the address the Google account must have.
    static QCoro::Task<AuthCredential> googleCredential(std::optional<QString> expectedEmail);
    /// A phone credential for `phoneE164` ("+919812345678") from the page's verification id
    /// and SMS code.
    static QCoro::Task<AuthCredential> phoneCredential(QString phoneE164);

    /// What to tell the user when the auth service refused the SMS code of a phone credential;
    /// none for any other failure.
    static std::optional<QString> refusedCodeText(const std::exception_ptr &failure);
};

} // namespace parvelo
