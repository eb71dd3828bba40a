/*
 * Starts libsodium on first need and turns its random bytes into URL-ready text.
 */
#include "backend/auth/sodium_init.h"

#include "platform/errors.h"

#include <sodium.h>

namespace parvelo {

void ensureSodium()
{
    // A static local is initialised once even when threads race; sodium_init() returns 1 if
    // already started, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw StateError(QStringLiteral("The cryptography library could not start."));
}

QByteArray randomBase64Url(qsizetype bytes)
{
    ensureSodium();
    QByteArray random(bytes, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    // Unpadded, 32 bytes become 43 characters.
    const QByteArray text
        = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    sodium_memzero(random.data(), size_t(random.size()));
    return text;
}

} // namespace parvelo
