#pragma once

#include "platform/secure_storage/secure_storage.h"

#include <chrono>
#include <memory>

namespace parvelo {

class TimerFactory;

/// The program's secure store. On Linux: the desktop's keychain (Secret Service or KWallet)
/// under `service`, each request limited to `keychainTimeLimit`, falling back to encrypted
/// files in `fallbackFolder`. On Windows: the encrypted files alone, their key sealed with
/// DPAPI. `timers` must outlive the store.
std::unique_ptr<SecureStorage>
createSystemSecureStorage(QString service, QString fallbackFolder, TimerFactory &timers,
                          std::chrono::milliseconds keychainTimeLimit = std::chrono::seconds(10));

} // namespace parvelo
