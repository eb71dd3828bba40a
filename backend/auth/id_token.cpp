/*
 * Issues signed ID tokens and checks ones handed back, with a small cache in front of the
 * signature check. A token that passes the signature, issuer, audience and required-claim tests
 * has its claims remembered under its exact bytes, so a repeat skips that work. Expiry is left out
 * of the cached result and judged on each call. The map and its insertion-order queue are shared
 * between calls under one mutex.
 */
#include "backend/auth/id_token.h"

#include "backend/auth/jwt.h"

#include <QRegularExpression>

namespace parvelo {

using Json = nlohmann::json;
using jwt::secondsClaim;
using jwt::textClaim;

// Takes a plus sign and 7 to 15 digits, the first not zero: "+1234567" passes, "+0234567" does
// not.
bool isE164Phone(QStringView phone)
{
    // anchoredPattern (\A…\z): "$" would also take a final line break.
    static const QRegularExpression e164(
        QRegularExpression::anchoredPattern(QStringLiteral("\\+[1-9][0-9]{6,14}")));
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
    // An account without a number gets no claim at all, which checkedClaims reads back as an empty
    // optional.
    if (claims.phoneNumber)
        payload["phone_number"] = claims.phoneNumber->toStdString();
    return jwt::sign(payload, _key);
}

IdTokenCodec::Result IdTokenCodec::verify(QByteArrayView token, Timestamp now) const
{
    Result result;
    std::optional<IdTokenClaims> claims;
    const QByteArray key = token.toByteArray();
    {
        const std::lock_guard lock(_rememberedMutex);
        if (const auto found = _remembered.constFind(key); found != _remembered.cend())
            claims = *found;
    }
    // The lock is not held during the signature check, so two threads may check the same new token
    // at once.
    if (!claims) {
        claims = checkedClaims(token);
        if (!claims)
            return result;
        const std::lock_guard lock(_rememberedMutex);
        // Another thread may have stored the token meanwhile; queuing its key twice would put the
        // queue out of step with the map.
        if (!_remembered.contains(key)) {
            // When full, the token stored earliest goes; a cache hit does not renew its place.
            if (_remembered.size() >= kRememberedTokens) {
                _remembered.remove(_rememberedOrder.front());
                _rememberedOrder.pop_front();
            }
            _remembered.insert(key, *claims);
            _rememberedOrder.push_back(key);
        }
    }
    result.claims = std::move(*claims);
    const qint64 nowSeconds = now.micros() / 1'000'000;
    // The expiry second itself is too late: with expiresAt 1000, 999,999,999 µs gives 999 and is
    // valid, 1,000,000,000 µs gives 1000 and is expired. The claims are returned either way.
    result.check = nowSeconds < result.claims.expiresAt ? Check::Valid : Check::Expired;
    return result;
}

std::optional<IdTokenClaims> IdTokenCodec::checkedClaims(QByteArrayView token) const
{
    const auto payload = jwt::verifiedPayload(token, _key);
    if (!payload)
        return std::nullopt;

    const auto uid = textClaim(*payload, "sub");
    const auto exp = secondsClaim(*payload, "exp");
    const auto iat = secondsClaim(*payload, "iat");
    const auto authTime = secondsClaim(*payload, "auth_time");
    // A missing issuer or audience compares unequal as an empty optional, so it is refused like a
    // wrong one.
    if (!uid || uid->isEmpty() || !exp || !iat || !authTime || textClaim(*payload, "iss") != _issuer
        || textClaim(*payload, "aud") != _audience)
        return std::nullopt;

    IdTokenClaims claims;
    claims.uid = *uid;
    claims.email = textClaim(*payload, "email");
    claims.emailVerified = jwt::trueClaim(*payload, "email_verified");
    claims.phoneNumber = textClaim(*payload, "phone_number");
    claims.issuedAt = *iat;
    claims.expiresAt = *exp;
    claims.authTime = *authTime;
    return claims;
}

} // namespace parvelo
