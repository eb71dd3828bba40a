#pragma once

#include "platform/errors.h"

namespace parvelo {

/// A failure of the auth client, with the code that callers decide on ("wrong-password",
/// "too-many-requests", "network-request-failed", …).
class AuthException : public UserFacingError
{
public:
    AuthException(QString code, QString message)
        : UserFacingError(std::move(message))
        , _code(std::move(code))
    { }

    const QString &code() const noexcept { return _code; }

private:
    QString _code;
};

} // namespace parvelo
