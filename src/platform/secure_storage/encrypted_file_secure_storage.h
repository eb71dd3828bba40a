#pragma once

#include "platform/secure_storage/secure_storage.h"

#include <QByteArray>

namespace parvelo {

/// SecureStorage in encrypted files, for computers where no keychain answers.
///
/// Each entry is one file in `folder`, named by a keyed hash of its key, sealed with
/// XChaCha20-Poly1305 and bound to its name, so a file that was altered, cut short or moved
/// under another name is refused as SecureStorageError::Damaged, never read as absent.
/// The folder and files are readable only by the user. The sealing key is made once per
/// installation in "storage.key" in the same folder; on Windows it is kept under DPAPI, so
/// that only this Windows account can unseal it.
class EncryptedFileSecureStorage final : public SecureStorage
{
public:
    explicit EncryptedFileSecureStorage(QString folder);
    ~EncryptedFileSecureStorage() override;
    EncryptedFileSecureStorage(const EncryptedFileSecureStorage &) = delete;
    EncryptedFileSecureStorage &operator=(const EncryptedFileSecureStorage &) = delete;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<std::vector<SecureStorageEntry>> readAll() override;

    const QString &folder() const { return _folder; }
    /// The file that holds, or would hold, the entry under `key`.
    QString entryPath(const QString &key);

    /// Largest entry file accepted; larger values are refused when written.
    static constexpr qint64 kMaxFileSize = qint64(8) * 1024 * 1024;

private:
    void prepare();
    QByteArray loadOrCreateMasterKey();
    QByteArray fileId(const QString &key) const;
    std::optional<SecureStorageEntry> readFile(const QString &path, const QByteArray &id) const;

    QString _folder;
    QByteArray _nameKey; // keys the hash that names the files
    QByteArray _sealKey; // seals the entries
};

} // namespace parvelo
