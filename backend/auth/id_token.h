#pragma once

#include "backend/auth/signing_key.h"
#include "platform/value.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <deque>
#include <mutex>
#include <optional>

namespace parvelo {

/// Tokens and their parts are base64url without padding.
inline constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

/// What an ID token says about its user. Times are whole seconds since the Unix epoch.
struct IdTokenClaims
{
    QString uid;
    std::optional<QString> email;
    bool emailVerified = false;
    std::optional<QString> phoneNumber; ///< E.164, only once verified
    qint64 authTime = 0;
    qint64 issuedAt = 0;
    qint64 expiresAt = 0;
};

/// A phone number in E.164 form ("+", then 7 to 15 digits not starting with 0). The numbers
/// name staff documents, so nothing looser may pass as one.
bool isE164Phone(QStringView phone);

/// Issues and checks the installation's ID tokens: JWTs signed with Ed25519 ("EdDSA").
class IdTokenCodec
{
public:
    enum class Check { Valid, Expired, Invalid };

    struct Result
    {
        Check check = Check::Invalid;
        IdTokenClaims claims; ///< only when Valid
    };

    IdTokenCodec(SigningKey key, QString issuer, QString audience);

    QByteArray issue(const IdTokenClaims &claims) const;

    /// Valid only when the signature is this key's, the issuer and audience are ours, the
    /// subject is present and `now` lies before the expiry. Safe from any thread.
    Result verify(QByteArrayView token, Timestamp now) const;

    /// How many tokens' checked claims are kept, so that the same token sent again is not
    /// checked again.
    static constexpr qsizetype kRememberedTokens = 256;

    const QString &issuer() const { return _issuer; }
    const QString &audience() const { return _audience; }
    /// Names the signing key; a new installation has a new one.
    QByteArray keyId() const { return _key.keyId(); }

private:
    std::optional<IdTokenClaims> checkedClaims(QByteArrayView token) const;

    SigningKey _key;
    QString _issuer;
    QString _audience;

    // A counter sends the same token with every request for an hour, and checking its
    // signature took about a sixth of the back end's time per request. Only the exact bytes
    // of a token whose signature and claims passed are remembered; the expiry is still
    // compared with the time of each request.
    mutable std::mutex _rememberedMutex;
    mutable QHash<QByteArray, IdTokenClaims> _remembered;
    mutable std::deque<QByteArray> _rememberedOrder;
};

} // namespace parvelo
