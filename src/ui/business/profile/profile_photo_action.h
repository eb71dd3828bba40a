#pragma once

#include "services/business/profile_photo_upload.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Firestore;

/// What the photo action borrows from the business home that runs it.
struct ProfilePhotoHome
{
    /// The home; the action tells the user how it ended on its window.
    QPointer<QWidget> widget;
    /// The home is still on screen under its access scope.
    std::function<bool()> mounted;
    /// The signed-in uid now.
    std::function<std::optional<QString>()> signedInUid;
    /// The home's `_uploadingPhoto`.
    std::function<bool()> uploading;
    /// Sets or clears `_uploadingPhoto`; the home's header shows the progress while it is set.
    std::function<void(bool)> setUploading;
};

/// The tap on the business photo of an owner's home: while no upload runs, marks one as
/// running, uploads a newly picked photo of the captured owner `uid` and tells the user how it
/// ended while the home is current (mounted, `uid` still signed in); a cancelled pick ends
/// silently. The home's hooks are called only while its widget lives; `photos` and `firestore`
/// must outlive the task.
QCoro::Task<> pickAndUploadImage(ProfilePhotoHome home, ProfilePhotoDeps photos,
                                 Firestore *firestore, QString uid);

} // namespace parvelo
