#include "platform/secure_storage/system_secure_storage.h"

#include "platform/secure_storage/encrypted_file_secure_storage.h"
#include "platform/secure_storage/fallback_secure_storage.h"
#include "platform/secure_storage/keychain_secure_storage.h"
#include "platform/secure_storage/qt_keychain_backend.h"

#include <QtGlobal>

namespace parvelo {

std::unique_ptr<SecureStorage>
createSystemSecureStorage(QString service, QString fallbackFolder, TimerFactory &timers,
                          std::chrono::milliseconds keychainTimeLimit)
{
#ifdef Q_OS_WIN
    // The Credential Manager refuses values over 2560 bytes (drafts reach 64 KiB, and the key
    // index grows with the entries). It is itself sealed with DPAPI, as the file store's key
    // is here, so the files give the same protection without the limit.
    Q_UNUSED(service)
    Q_UNUSED(timers)
    Q_UNUSED(keychainTimeLimit)
    return std::make_unique<EncryptedFileSecureStorage>(std::move(fallbackFolder));
#else
    auto keychain = std::make_unique<KeychainSecureStorage>(
        std::make_shared<QtKeychainBackend>(std::move(service)), timers, keychainTimeLimit);
    auto files = std::make_unique<EncryptedFileSecureStorage>(std::move(fallbackFolder));
    return std::make_unique<FallbackSecureStorage>(std::move(keychain), std::move(files));
#endif
}

} // namespace parvelo
