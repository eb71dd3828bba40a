#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>

namespace parvelo {

class FileStorage;
class Firestore;
class ImagePicker;

/// What the owner's profile photo goes through besides the session: the program's shell makes
/// them once, and they must outlive every page built over them.
struct ProfilePhotoDeps
{
    ImagePicker &picker;
    FileStorage &files;
    /// Where the file storage answers now, for loadableFileAddress(); an invalid address while
    /// it is not known.
    std::function<QUrl()> fileHost;
};

/// How a profile photo upload ended.
enum class ProfilePhotoUploadEnd {
    /// Nothing was picked.
    cancelled,
    /// The home closed or the signed-in user changed: the rest was left undone.
    stopped,
    /// The photo is stored and the profile holds its address.
    done,
    /// A step failed; `profileImageUrl` is as it was.
    failed,
};

struct ProfilePhotoUploadResult
{
    ProfilePhotoUploadEnd end = ProfilePhotoUploadEnd::failed;
    /// What failed: a PhotoRefusal, a FileStorageError or the store's error.
    std::exception_ptr failure;
};

/// Lets the owner `uid` pick an image, re-encodes it off the UI thread within the photo limits,
/// stores only those bytes as the owner's profile photo, and records the photo's download
/// address as the one key `profileImageUrl` of users/{uid}. `isCurrent` is asked before every
/// step, so that a closed home or another signed-in user never gets a write of this one. Never
/// throws. `photos` and `firestore` must outlive the task.
QCoro::Task<ProfilePhotoUploadResult> uploadProfilePhoto(ProfilePhotoDeps photos,
                                                         Firestore *firestore, QString uid,
                                                         std::function<bool()> isCurrent);

} // namespace parvelo
