#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace parvelo {

/// One sign-in method linked to a user: "password", "google.com" or "phone".
struct AuthProviderInfo
{
    QString providerId;
    std::optional<QString> email;
    std::optional<QString> phoneNumber;

    bool operator==(const AuthProviderInfo &) const = default;
};

/// A snapshot of the signed-in user as the auth service last described it.
struct AuthUser
{
    QString uid;
    std::optional<QString> email;
    bool emailVerified = false;
    std::optional<QString> phoneNumber; ///< E.164 ("+919812345678")
    QList<AuthProviderInfo> providerData;

    bool hasProvider(QStringView providerId) const
    {
        for (const auto &info : providerData) {
            if (info.providerId == providerId)
                return true;
        }
        return false;
    }

    bool operator==(const AuthUser &) const = default;
};

} // namespace parvelo
