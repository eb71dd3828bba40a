#include "platform/secure_storage/secure_storage.h"

namespace parvelo {

void checkSecureStorageKey(const QString &key)
{
    if (key.isEmpty() || key.size() > kSecureStorageMaxKeyLength)
        throw ArgumentError(QStringLiteral("A secure storage key must have 1 to %1 characters.")
                                .arg(kSecureStorageMaxKeyLength));
    // A lone surrogate does not survive UTF-8, so the key would come back as another key.
    if (!key.isValidUtf16())
        throw ArgumentError(QStringLiteral("A secure storage key must be valid text."));
}

void checkCallerSecureStorageKey(const QString &key)
{
    checkSecureStorageKey(key);
    if (key.startsWith(kSecureStorageReservedPrefix))
        throw ArgumentError(QStringLiteral("This secure storage key is reserved."));
}

} // namespace parvelo
