#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// An ID token with what it says, read from the token itself.
struct IdTokenResult
{
    QString token;
    Timestamp authTime;
    Timestamp issuedAtTime;
    Timestamp expirationTime;
    /// Every claim of the token's payload.
    ValueMap claims;
};

} // namespace parvelo
