/*
 * Builds and checks signed JWTs for the token code. sign() encodes header and payload and signs
 * their joined text; verifiedPayload() splits a token at its dots, checks header and signature
 * over that same text, and only then decodes the payload. The claim helpers read single fields of
 * that payload and give none, or false, when a field is missing or of another type.
 */
#include "backend/auth/jwt.h"

#include "backend/auth/id_token.h"

namespace parvelo::jwt {

namespace {

using Json = nlohmann::json;

QByteArray encodePart(const Json &json)
{
    return QByteArray::fromStdString(json.dump()).toBase64(kBase64Url);
}

std::optional<Json> decodePart(QByteArrayView part)
{
    // Without the abort flag Qt skips characters outside the alphabet, so differing texts would
    // decode alike.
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

} // namespace

QByteArray sign(const Json &payload, const SigningKey &key)
{
    const Json header = {{"alg", "EdDSA"}, {"kid", key.keyId().toStdString()}, {"typ", "JWT"}};
    const QByteArray signingInput = encodePart(header) + '.' + encodePart(payload);
    return signingInput + '.' + key.sign(signingInput).toBase64(kBase64Url);
}

std::optional<Json> verifiedPayload(QByteArrayView token, const SigningKey &key)
{
    const qsizetype firstDot = token.indexOf('.');
    const qsizetype lastDot = token.lastIndexOf('.');
    // Exactly two dots and a non-empty header are required. For "a.b.c" the dots are at 1 and 3,
    // and first(3) is "a.b" with one dot; a token without dots gives -1 and stops at the first
    // test.
    if (firstDot <= 0 || lastDot <= firstDot || token.first(lastDot).count('.') != 1)
        return std::nullopt;
    const auto header = decodePart(token.first(firstDot));
    const auto signature
        = QByteArray::fromBase64Encoding(token.sliced(lastDot + 1).toByteArray(),
                                         kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    // The algorithm is fixed: a token naming any other ("none", an HMAC) is refused outright.
    // Only the canonical spelling of the signature is accepted, so one signed token has
    // exactly one text form.
    if (!header || header->value("alg", "") != "EdDSA" || !signature
        || signature.decoded.toBase64(kBase64Url) != token.sliced(lastDot + 1)
        || !key.verify(token.first(lastDot), signature.decoded))
        return std::nullopt;
    return decodePart(token.sliced(firstDot + 1, lastDot - firstDot - 1));
}

std::optional<QString> textClaim(const Json &payload, const char *name)
{
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A number with a fraction part, even 5.0, is not an integer to the JSON library and gives none.
std::optional<qint64> secondsClaim(const Json &payload, const char *name)
{
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

bool trueClaim(const Json &payload, const char *name)
{
    const auto it = payload.find(name);
    return it != payload.end() && it->is_boolean() && it->get<bool>();
}

} // namespace parvelo::jwt
