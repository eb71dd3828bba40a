#pragma once

#include <QByteArray>
#include <QString>

namespace parvelo {

/// The installation's Ed25519 key that signs ID tokens. Made on first use and kept in a
/// file only its owner can read; never built in, so every installation signs differently.
class SigningKey
{
public:
    /// Reads the key at `path`, or makes one and writes it there (mode 0600). Throws
    /// StateError when the file cannot be read or written or does not hold a key.
    static SigningKey loadOrCreate(const QString &path);
    /// A fresh key that lives in memory only (tests, a second installation).
    static SigningKey generate();

    QByteArray sign(QByteArrayView message) const;
    bool verify(QByteArrayView message, QByteArrayView signature) const;

    QByteArray publicKey() const { return _publicKey; }
    /// Names the key in the token header: hex of the first 8 bytes of SHA-256(public key).
    QByteArray keyId() const;
    /// A 32-byte secret for `purpose`, derived from this key's secret, so that an installation
    /// keys its other hashes without another file to keep. Different purposes give unrelated
    /// keys, and none of them reveals the signing key.
    QByteArray derivedKey(QByteArrayView purpose) const;

private:
    SigningKey(QByteArray secretKey, QByteArray publicKey);

    QByteArray _secretKey;
    QByteArray _publicKey;
};

} // namespace parvelo
