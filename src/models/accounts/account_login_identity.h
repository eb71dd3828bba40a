#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

struct AuthUser;

/// The login methods of one signed-in user, as the auth client last described them.
struct AccountLoginIdentity
{
    QString uid;
    /// The login email as the auth service reports it, untrimmed.
    std::optional<QString> email;
    /// E.164; set only when the user has the "phone" provider.
    std::optional<QString> phone;
    bool emailVerified = false;
    bool hasPassword = false;
    bool hasGoogle = false;

    /// Reads only what the client already holds; never reloads the user.
    static AccountLoginIdentity fromUser(const AuthUser &user);

    /// The contact fields that may be copied into the user's profile document, in order:
    /// "email" (trimmed, only when verified) and "phone" (trimmed). Texts only; empty when
    /// neither applies.
    ValueMap verifiedProfileFields() const;

    bool operator==(const AccountLoginIdentity &) const = default;
};

} // namespace parvelo
