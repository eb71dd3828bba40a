#include "backend/auth/id_token.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace parvelo {

namespace {

using Json = nlohmann::json;

QByteArray encodePart(const Json &json)
{
    return QByteArray::fromStdString(json.dump()).toBase64(kBase64Url);
}

std::optional<Json> decodePart(QByteArrayView part)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        part.toByteArray(), kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    try {
        Json json = Json::parse(decoded.decoded.toStdString());
        if (!json.is_object())
            return std::nullopt;
        return json;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

std::optional<QString> textClaim(const Json &payload, const char *name)
{
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> secondsClaim(const Json &payload, const char *name)
{
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

} // namespace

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
    const Json header = {{"alg", "EdDSA"}, {"kid", _key.keyId().toStdString()}, {"typ", "JWT"}};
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
    const QByteArray signingInput = encodePart(header) + '.' + encodePart(payload);
    return signingInput + '.' + _key.sign(signingInput).toBase64(kBase64Url);
}

IdTokenCodec::Result IdTokenCodec::verify(QByteArrayView token, Timestamp now) const
{
    Result result;
    const qsizetype firstDot = token.indexOf('.');
    const qsizetype lastDot = token.lastIndexOf('.');
    if (firstDot <= 0 || lastDot <= firstDot || token.first(lastDot).count('.') != 1)
        return result;
    const auto header = decodePart(token.first(firstDot));
    const auto signature
        = QByteArray::fromBase64Encoding(token.sliced(lastDot + 1).toByteArray(),
                                         kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    // The algorithm is fixed: a token naming any other ("none", an HMAC) is refused outright.
    // Only the canonical spelling of the signature is accepted, so one signed token has
    // exactly one text form.
    if (!header || header->value("alg", "") != "EdDSA" || !signature
        || signature.decoded.toBase64(kBase64Url) != token.sliced(lastDot + 1)
        || !_key.verify(token.first(lastDot), signature.decoded))
        return result;
    const auto payload = decodePart(token.sliced(firstDot + 1, lastDot - firstDot - 1));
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
    const auto verified = payload->find("email_verified");
    result.claims.emailVerified
        = verified != payload->end() && verified->is_boolean() && verified->get<bool>();
    result.claims.phoneNumber = textClaim(*payload, "phone_number");
    result.claims.issuedAt = *iat;
    result.claims.expiresAt = *exp;
    result.claims.authTime = *authTime;
    const qint64 nowSeconds = now.micros() / 1'000'000;
    result.check = nowSeconds < *exp ? Check::Valid : Check::Expired;
    return result;
}

} // namespace parvelo
