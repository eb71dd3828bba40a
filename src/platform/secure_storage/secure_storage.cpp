#include "platform/secure_storage/secure_storage.h"

namespace parvelo {

void checkSecureStorageKey(const QString &key)
{
    if (key.isEmpty() || key.size() > kSecureStorageMaxKeyLength)
        throw ArgumentError(QStringLiteral("A secure storage key must have 1 to %1 characters.")
                                .arg(kSecureStorageMaxKeyLength));
}

void checkCallerSecureStorageKey(const QString &key)
{
    checkSecureStorageKey(key);
    if (key.startsWith(kSecureStorageReservedPrefix))
        throw ArgumentError(QStringLiteral("This secure storage key is reserved."));
}

} // namespace parvelo
