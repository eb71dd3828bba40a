#include "platform/secure_storage/system_secure_storage.h"

#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "platform/secure_storage/fallback_secure_storage.h"
#include "platform/secure_storage/keychain_secure_storage.h"
#include "platform/secure_storage/qt_keychain_backend.h"

namespace parvelo {

std::unique_ptr<SecureStorage>
createSystemSecureStorage(QString service, QString fallbackFolder, TimerFactory &timers,
                          std::chrono::milliseconds keychainTimeLimit)
{
    auto keychain = std::make_unique<KeychainSecureStorage>(
        std::make_shared<QtKeychainBackend>(std::move(service)), timers, keychainTimeLimit);
    auto files = std::make_unique<EncryptedFileSecureStorage>(std::move(fallbackFolder));
    return std::make_unique<FallbackSecureStorage>(std::move(keychain), std::move(files));
}

} // namespace parvelo
