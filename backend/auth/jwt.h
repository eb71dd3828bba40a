#pragma once

#include "backend/auth/signing_key.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace parvelo::jwt {

/// A JWT over `payload`: header {"alg":"EdDSA","kid":<key id>,"typ":"JWT"}, each part
/// base64url without padding, signed with `key`.
QByteArray sign(const nlohmann::json &payload, const SigningKey &key);

/// The payload of a token signed by `key` whose header names EdDSA; none for anything else,
/// including another spelling of the same signature.
std::optional<nlohmann::json> verifiedPayload(QByteArrayView token, const SigningKey &key);

/// A claim of the payload when it has that type.
std::optional<QString> textClaim(const nlohmann::json &payload, const char *name);
std::optional<qint64> secondsClaim(const nlohmann::json &payload, const char *name);
bool trueClaim(const nlohmann::json &payload, const char *name);

} // namespace parvelo::jwt
