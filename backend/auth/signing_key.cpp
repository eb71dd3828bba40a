/*
 * Makes, loads and uses the Ed25519 key pair behind token signatures. loadOrCreate() reads the
 * secret key from disk, or has generate() make a pair and stores it by way of a temporary file.
 * Both factories hand the finished pair to the private constructor, so an object holds both halves
 * from the start. Signing and key derivation use the secret half, while verification and the key
 * id need the public one. Both factories start libsodium before calling it.
 */
#include "backend/auth/signing_key.h"

#include "backend/auth/sodium_init.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

namespace parvelo {

namespace {

// Marks the file's format and stands before the raw key bytes. It is 19 bytes long, so a valid
// file is exactly 19 + 64 = 83 bytes.
const QByteArray kMagic = "parvelo-ed25519-v1\n";

} // namespace

SigningKey::SigningKey(QByteArray secretKey, QByteArray publicKey)
    : _secretKey(std::move(secretKey))
    , _publicKey(std::move(publicKey))
{ }

SigningKey SigningKey::generate()
{
    ensureSodium();
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    QByteArray sk(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    // libsodium writes the public key first and the secret second, while the constructor takes the
    // secret first. Swapping either pair would still compile.
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pk.data()),
                        reinterpret_cast<unsigned char *>(sk.data()));
    return SigningKey(std::move(sk), std::move(pk));
}

SigningKey SigningKey::loadOrCreate(const QString &path)
{
    ensureSodium();
    QFile file(path);
    if (file.exists()) {
        // A file that exists but cannot be read or is damaged ends in an exception, never in a new
        // key: replacing it would invalidate the signatures already given out.
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("The token signing key cannot be read."));
        const QByteArray content = file.readAll();
        // The size must match exactly, so a cut-off file and one with a trailing newline added by
        // an editor are both refused.
        if (!content.startsWith(kMagic)
            || content.size() != kMagic.size() + qsizetype(crypto_sign_SECRETKEYBYTES))
            throw StateError(QStringLiteral("The token signing key file is damaged."));
        QByteArray sk = content.mid(kMagic.size());
        QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
        // The file stores the secret key alone; the public key is recovered from it, so the two
        // cannot disagree.
        crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(pk.data()),
                                     reinterpret_cast<const unsigned char *>(sk.constData()));
        return SigningKey(std::move(sk), std::move(pk));
    }

    SigningKey key = generate();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Created with owner-only rights from the first byte, then moved into place, so the
    // secret never sits in a file that others could open.
    const QString temporary = path + QStringLiteral(".new");
    // A leftover from an interrupted run would make the NewOnly open below fail.
    QFile::remove(temporary);
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(kMagic + key._secretKey) != kMagic.size() + key._secretKey.size()
        || !out.flush()) {
        out.remove();
        throw StateError(QStringLiteral("The token signing key cannot be saved."));
    }
    out.close();
    // QFile::rename() does not overwrite, so a key that appeared at the path meanwhile is kept and
    // this call throws.
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        throw StateError(QStringLiteral("The token signing key cannot be saved."));
    }
    return key;
}

QByteArray SigningKey::sign(QByteArrayView message) const
{
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.data()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char *>(_secretKey.constData()));
    return signature;
}

bool SigningKey::verify(QByteArrayView message, QByteArrayView signature) const
{
    // libsodium takes no signature length and reads 64 bytes, so a shorter one must be turned away
    // first.
    if (signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.data()),
               reinterpret_cast<const unsigned char *>(message.data()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(_publicKey.constData()))
        == 0;
}

QByteArray SigningKey::keyId() const
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(_publicKey.constData()),
                       static_cast<unsigned long long>(_publicKey.size()));
    return QByteArray(reinterpret_cast<const char *>(digest), 8).toHex();
}

QByteArray SigningKey::derivedKey(QByteArrayView purpose) const
{
    // libsodium's secret key is the 32-byte seed followed by the public key; the seed is the
    // secret part.
    QByteArray key(32, Qt::Uninitialized);
    // Keyed BLAKE2b with the purpose as message and the seed as key: the same purpose gives the
    // same 32 bytes for as long as the key file stays.
    crypto_generichash(reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()),
                       reinterpret_cast<const unsigned char *>(purpose.data()),
                       static_cast<unsigned long long>(purpose.size()),
                       reinterpret_cast<const unsigned char *>(_secretKey.constData()),
                       crypto_sign_SEEDBYTES);
    return key;
}

} // namespace parvelo
