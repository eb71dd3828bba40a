#pragma once

#include "platform/async/completion.h"
#include "platform/files/file_storage.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace parvelo::test {

/// A file storage in memory: keeps the bytes of each object, answers an address with a new
/// token after every upload, refuses as told, and holds uploads while `hold` is set.
class MemoryFileStorage final : public FileStorage
{
public:
    std::map<QString, QByteArray> objects;
    int uploads = 0;
    int addressQueries = 0;
    /// Thrown by the next uploads.
    std::optional<FileStorageFailure> refuseUploads;
    std::optional<FileStorageFailure> refuseAddresses;
    bool hold = false;
    /// Called when an upload arrives, before it is held or stored.
    std::function<void()> onUpload;

    QCoro::Task<> upload(QString objectName, QByteArray bytes) override
    {
        ++uploads;
        if (onUpload)
            onUpload();
        if (hold) {
            const Completion<> released = _release;
            co_await released;
        }
        if (refuseUploads)
            throw FileStorageError(*refuseUploads);
        objects[objectName] = std::move(bytes);
        ++_version;
    }

    QCoro::Task<QUrl> downloadAddress(QString objectName) override
    {
        ++addressQueries;
        if (refuseAddresses)
            throw FileStorageError(*refuseAddresses);
        if (!objects.contains(objectName))
            throw FileStorageError(FileStorageFailure::NotFound);
        co_return QUrl(QStringLiteral("http://127.0.0.1:9/storage/v1/download/") + objectName
                       + QStringLiteral("?token=t") + QString::number(_version));
    }

    void release()
    {
        hold = false;
        _release.complete();
        _release = {};
    }

private:
    Completion<> _release;
    int _version = 0;
};

} // namespace parvelo::test
