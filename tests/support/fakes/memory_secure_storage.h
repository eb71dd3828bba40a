#pragma once

#include "platform/secure_storage/secure_storage.h"

#include <map>

namespace parvelo {

/// A secure store in memory for tests, with failures on demand.
class MemorySecureStorage final : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override;

    /// Every later operation fails with this kind, until cleared with std::nullopt.
    void setFailure(std::optional<SecureStorageError::Kind> kind) { _failure = kind; }

    /// The entries as stored, for checks.
    const std::map<QString, QString> &entries() const { return _entries; }
    int operationCount() const { return _operations; }

private:
    void begin();

    std::map<QString, QString> _entries;
    std::optional<SecureStorageError::Kind> _failure;
    int _operations = 0;
};

} // namespace parvelo
