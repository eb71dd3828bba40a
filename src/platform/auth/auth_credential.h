#pragma once

#include <QString>

namespace parvelo {

/// A proof of identity that signs a user in or re-authenticates them: an email with its
/// password, a Google ID token, or a phone verification with the SMS code sent for it.
///
/// It holds secrets (a password, a one-time code): never log it or keep it past its use.
struct AuthCredential
{
    enum class Kind { Password, Google, Phone };

    Kind kind = Kind::Password;
    QString email; ///< Password
    QString password; ///< Password, as typed
    QString idToken; ///< Google
    QString verificationId; ///< Phone
    QString smsCode; ///< Phone

    static AuthCredential emailAndPassword(QString email, QString password)
    {
        AuthCredential credential;
        credential.kind = Kind::Password;
        credential.email = std::move(email);
        credential.password = std::move(password);
        return credential;
    }

    /// Carries only the ID token: no access token is ever asked for.
    static AuthCredential google(QString idToken)
    {
        AuthCredential credential;
        credential.kind = Kind::Google;
        credential.idToken = std::move(idToken);
        return credential;
    }

    static AuthCredential phone(QString verificationId, QString smsCode)
    {
        AuthCredential credential;
        credential.kind = Kind::Phone;
        credential.verificationId = std::move(verificationId);
        credential.smsCode = std::move(smsCode);
        return credential;
    }

    /// The provider the credential proves: "password", "google.com" or "phone".
    QString providerId() const
    {
        switch (kind) {
        case Kind::Password:
            return QStringLiteral("password");
        case Kind::Google:
            return QStringLiteral("google.com");
        case Kind::Phone:
            break;
        }
        return QStringLiteral("phone");
    }
};

} // namespace parvelo
