#pragma once

#include "platform/async/serial_queue.h"
#include "platform/secure_storage/secure_storage.h"

#include <memory>

namespace parvelo {

/// The keychain first, the encrypted file store when the keychain fails or times out.
///
/// After the first failure or timeout the keychain is left alone for the rest of the run
/// (a hung keychain queues every later request behind the hung one) and changes go to the
/// file store. The file store then holds an overlay that is always newer than the keychain:
/// a value, or a removal mark where the keychain may still hold an older value. So that
/// nothing is shadowed or brought back:
/// - reads look at the overlay first, then at the keychain;
/// - a change that the keychain accepts drops the overlay's entry for that key;
/// - once the keychain has held data on this computer, a read that the overlay cannot answer
///   while the keychain is unreachable fails with SecureStorageError::Unavailable instead of
///   answering "absent" (the value may sit in the keychain). On a computer whose keychain
///   never held data, "absent" stays a true answer, so a keyring-less computer works fully.
class FallbackSecureStorage final : public SecureStorage
{
public:
    FallbackSecureStorage(std::unique_ptr<SecureStorage> primary,
                          std::unique_ptr<SecureStorage> fallback);
    ~FallbackSecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override;

    /// True once the keychain has failed in this run.
    bool isFallingBack() const { return _primaryDown; }

    /// The reserved key under which the file store records that the keychain holds data.
    static QString keychainHoldsDataKey();

private:
    void notePrimaryFailure(const SecureStorageError &error);
    QCoro::Task<bool> keychainMayHoldData();
    QCoro::Task<> markKeychainHoldsData();
    static SecureStorageError keychainOutOfReach();

    std::unique_ptr<SecureStorage> _primary;
    std::unique_ptr<SecureStorage> _fallback;
    bool _primaryDown = false;
    std::optional<bool> _keychainHoldsData;
    SerialQueue _queue;
};

} // namespace parvelo
