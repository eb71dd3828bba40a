#pragma once

#include <QByteArray>

namespace parvelo {

/// An Argon2id hash string of the password's UTF-8 bytes; empty when libsodium cannot (out of
/// memory). Slow on purpose: callers that serve requests run it on a pool.
QByteArray argon2idHash(const QByteArray &utf8Password, quint64 opsLimit, quint64 memLimit);

/// Whether the password matches an Argon2id hash string made by argon2idHash().
bool argon2idVerify(QByteArray hash, const QByteArray &utf8Password);

} // namespace parvelo
