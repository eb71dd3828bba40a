#pragma once

#include "platform/auth/auth_credential.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace parvelo {

/// Google sign-in for the screens, and the one table of texts for the failures of Google
/// sign-in and of the browser hand-off.
class GoogleAuthService final
{
public:
    static QCoro::Task<AuthCredential> credential(std::optional<QString> expectedEmail
                                                  = std::nullopt);
    /// What the user is told about `error`.
    static QString errorMessage(const std::exception_ptr &error);
};

} // namespace parvelo
