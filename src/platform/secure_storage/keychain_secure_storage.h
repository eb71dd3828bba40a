#pragma once

#include "platform/async/serial_queue.h"
#include "platform/secure_storage/keychain_backend.h"
#include "platform/secure_storage/secure_storage.h"

#include <QStringList>

#include <chrono>
#include <memory>

namespace parvelo {

class TimerFactory;

/// SecureStorage over the operating system's keychain.
///
/// Every keychain request runs under `timeLimit`; one that does not answer in time fails with
/// SecureStorageError::TimedOut (the request itself cannot be cancelled and may still land
/// later). A refusal of the keychain is SecureStorageError::Unavailable. Keychains cannot list
/// their entries, so the keys are also kept in an index entry under a reserved key; the index is
/// written before a new value, so it never misses a key. Operations run one at a time in the order
/// they were asked for.
class KeychainSecureStorage final : public SecureStorage
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit {10'000};

    KeychainSecureStorage(std::shared_ptr<KeychainBackend> backend, TimerFactory &timers,
                          std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
    ~KeychainSecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override;

    /// The reserved key of the index entry.
    static QString indexKey();

private:
    enum class Op { Read, Write, Remove };

    QCoro::Task<KeychainBackend::Reply> call(Op op, QString key, QString value = {});
    QCoro::Task<> loadIndex();
    QCoro::Task<> storeIndex(QStringList keys);

    std::shared_ptr<KeychainBackend> _backend;
    TimerFactory &_timers;
    std::chrono::milliseconds _timeLimit;
    std::optional<QStringList> _index; // sorted; loaded on first use
    SerialQueue _queue;
};

} // namespace parvelo
