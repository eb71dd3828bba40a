/*
 * Wraps libsodium's Argon2id password strings, which carry their own salt and cost, so checking
 * needs just the hash and the password.
 */
#include "backend/auth/password_hash.h"

#include <sodium.h>

namespace parvelo {

QByteArray argon2idHash(const QByteArray &utf8Password, quint64 opsLimit, quint64 memLimit)
{
    QByteArray hash(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str_alg(hash.data(), utf8Password.constData(),
                              static_cast<unsigned long long>(utf8Password.size()), opsLimit,
                              size_t(memLimit), crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    // The buffer has a fixed size; the zeros after the text are cut off before it is stored.
    hash.truncate(qsizetype(qstrlen(hash.constData())));
    return hash;
}

bool argon2idVerify(QByteArray hash, const QByteArray &utf8Password)
{
    // libsodium reads a zero-terminated string. The hash is taken by value, so the caller's copy
    // stays unchanged.
    hash.append('\0');
    return crypto_pwhash_str_verify(hash.constData(), utf8Password.constData(),
                                    static_cast<unsigned long long>(utf8Password.size()))
        == 0;
}

} // namespace parvelo
