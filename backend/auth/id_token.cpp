#include "backend/auth/id_token.h"

#include "backend/auth/jwt.h"

#include <QRegularExpression>

namespace parvelo {

using Json = nlohmann::json;
using jwt::secondsClaim;
using jwt::textClaim;

bool isE164Phone(QStringView phone)
{
    static const QRegularExpression e164(QStringLiteral("^\\+[1-9][0-9]{6,14}$"));
    return e164.match(phone).hasMatch();
}

IdTokenCodec::IdTokenCodec(SigningKey key, QString issuer, QString audience)
    : _key(std::move(key))
    , _issuer(std::move(issuer))
    , _audience(std::move(audience))
{ }

QByteArray IdTokenCodec::issue(const IdTokenClaims &claims) const
{
    Json payload = {
        {"iss", _issuer.toStdString()},    {"aud", _audience.toStdString()},
        {"sub", claims.uid.toStdString()}, {"user_id", claims.uid.toStdString()},
        {"iat", claims.issuedAt},          {"exp", claims.expiresAt},
        {"auth_time", claims.authTime},
    };
    if (claims.email) {
        payload["email"] = claims.email->toStdString();
        payload["email_verified"] = claims.emailVerified;
    }
    if (claims.phoneNumber)
        payload["phone_number"] = claims.phoneNumber->toStdString();
    return jwt::sign(payload, _key);
}

IdTokenCodec::Result IdTokenCodec::verify(QByteArrayView token, Timestamp now) const
{
    Result result;
    const auto payload = jwt::verifiedPayload(token, _key);
    if (!payload)
        return result;

    const auto uid = textClaim(*payload, "sub");
    const auto exp = secondsClaim(*payload, "exp");
    const auto iat = secondsClaim(*payload, "iat");
    const auto authTime = secondsClaim(*payload, "auth_time");
    if (!uid || uid->isEmpty() || !exp || !iat || !authTime || textClaim(*payload, "iss") != _issuer
        || textClaim(*payload, "aud") != _audience)
        return result;

    result.claims.uid = *uid;
    result.claims.email = textClaim(*payload, "email");
    result.claims.emailVerified = jwt::trueClaim(*payload, "email_verified");
    result.claims.phoneNumber = textClaim(*payload, "phone_number");
    result.claims.issuedAt = *iat;
    result.claims.expiresAt = *exp;
    result.claims.authTime = *authTime;
    const qint64 nowSeconds = now.micros() / 1'000'000;
    result.check = nowSeconds < *exp ? Check::Valid : Check::Expired;
    return result;
}

} // namespace parvelo
