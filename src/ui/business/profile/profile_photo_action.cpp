#include "ui/business/profile/profile_photo_action.h"

#include "ui/widgets/snack_bar.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// One text for every way an upload can fail: the picked file, its size, the storage or the
// network all leave the user with the same thing to do.
const QString kFailed = u"Could not update the photo. Check your connection and retry."_s;

} // namespace

QCoro::Task<> pickAndUploadImage(ProfilePhotoHome home, ProfilePhotoDeps photos,
                                 Firestore *firestore, QString uid)
{
    if (!home.widget || home.uploading())
        co_return;
    home.setUploading(true);

    // Called only from this task, which checks the widget before anything of the home.
    const std::function<bool()> isCurrent
        = [home, uid] { return home.widget && home.mounted() && home.signedInUid() == uid; };
    auto uploading = uploadProfilePhoto(photos, firestore, uid, isCurrent);
    const ProfilePhotoUploadResult result = co_await uploading;
    if (!home.widget)
        co_return;

    if (isCurrent()) {
        if (result.end == ProfilePhotoUploadEnd::done) {
            showSnackBar(home.widget, u"Profile photo updated successfully!"_s,
                         SnackBarKind::Success, std::chrono::seconds(4));
        } else if (result.end == ProfilePhotoUploadEnd::failed) {
            showSnackBar(home.widget, kFailed, SnackBarKind::Error, std::chrono::seconds(4));
        }
    }
    // Cleared on any home that still lives, on screen or not: a flag left set would make every
    // later tap on the photo do nothing.
    home.setUploading(false);
}

} // namespace parvelo
