/*
 * Builds the object name of a profile photo and gives each storage failure a fixed English text.
 * The error holds just the enum value, so what() can return a literal without allocating.
 */
#include "platform/files/file_storage.h"

namespace parvelo {

QString profilePhotoObjectName(const QString &uid)
{
    // The uid "abc" gives "business_profiles/profile_abc.jpg" at each upload, so a new photo lands
    // on the old one's name.
    return QStringLiteral("business_profiles/profile_") + uid + QStringLiteral(".jpg");
}

FileStorageError::FileStorageError(FileStorageFailure failure)
    : _failure(failure)
{ }

const char *FileStorageError::what() const noexcept
{
    // Without a default case, compilers that check enum switches can warn when a new failure has
    // no text.
    switch (_failure) {
    case FileStorageFailure::SignedOut:
        return "not signed in to the file storage";
    case FileStorageFailure::SessionChanged:
        return "the signed-in user changed during the request";
    case FileStorageFailure::Forbidden:
        return "the object belongs to someone else";
    case FileStorageFailure::TooLarge:
        return "the object is too large";
    case FileStorageFailure::Refused:
        return "the file storage refused the bytes";
    case FileStorageFailure::NotFound:
        return "the object does not exist";
    case FileStorageFailure::Busy:
        return "the file storage is busy; try again in a minute";
    case FileStorageFailure::TimedOut:
        return "the file storage did not answer in time";
    case FileStorageFailure::Unreachable:
        return "the file storage could not be reached";
    case FileStorageFailure::BadReply:
        return "the file storage answered something unexpected";
    }
    return "the file storage request failed";
}

} // namespace parvelo
