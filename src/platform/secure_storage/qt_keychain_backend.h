#pragma once

#include "platform/secure_storage/keychain_backend.h"

namespace parvelo {

/// The operating system's keychain through qtkeychain (Secret Service or KWallet on Linux,
/// the Credential Manager on Windows). Entries are kept under `service`.
class QtKeychainBackend final : public KeychainBackend
{
public:
    explicit QtKeychainBackend(QString service);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const QString &value, Done done) override;
    void remove(const QString &key, Done done) override;

private:
    QString _service;
};

} // namespace parvelo
