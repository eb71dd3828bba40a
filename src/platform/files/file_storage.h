#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>

namespace parvelo {

/// The largest object the file storage takes.
inline constexpr qsizetype kMaxFileUploadBytes = qsizetype(10) * 1024 * 1024;

/// The business's profile photo: one object per owner, replaced by every upload.
QString profilePhotoObjectName(const QString &uid);

/// Why a file storage request did not succeed.
enum class FileStorageFailure {
    SignedOut, ///< nobody is signed in, or the token was refused
    SessionChanged, ///< another user signed in while the request was under way
    Forbidden, ///< the object is not the caller's
    TooLarge, ///< the bytes are over kMaxFileUploadBytes
    Refused, ///< the storage did not take the bytes (not a photo within its limits)
    NotFound, ///< there is no such object
    Busy, ///< the storage is taking all the uploads it can; the same upload may be retried
    TimedOut,
    Unreachable, ///< the transport failed
    BadReply, ///< a reply the client does not understand
};

/// A file storage request that failed, and why. The screens show their own text for it.
class FileStorageError final : public std::exception
{
public:
    explicit FileStorageError(FileStorageFailure failure);

    FileStorageFailure failure() const noexcept { return _failure; }
    const char *what() const noexcept override;

private:
    FileStorageFailure _failure;
};

/// The cloud file storage as the program uses it: named objects of the signed-in user, each
/// replaced by its next upload, downloaded by an address that needs no sign-in.
class FileStorage
{
public:
    virtual ~FileStorage() = default;

    /// Stores `bytes` as `objectName`, replacing what was there. Throws FileStorageError.
    virtual QCoro::Task<> upload(QString objectName, QByteArray bytes) = 0;

    /// The absolute address that downloads `objectName` as it is now; the next upload changes
    /// it. Throws FileStorageError.
    virtual QCoro::Task<QUrl> downloadAddress(QString objectName) = 0;
};

} // namespace parvelo
