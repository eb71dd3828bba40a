/*
 * Takes one photo from the picker to the profile: pick, re-encode, store, ask for the download
 * address, record that address. The steps run strictly one after another, each feeding the next,
 * and the profile is written last, so an earlier failure or stop leaves it untouched. attempt()
 * turns a step's exception into an Outcome, and ended() turns each way out into the result the
 * caller gets.
 */
#include "services/business/profile_photo_upload.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_profile.h"
#include "platform/async/attempt.h"
#include "platform/files/file_storage.h"
#include "platform/files/image_picker.h"
#include "platform/files/photo_reencoding.h"
#include "platform/store/firestore.h"

#include <optional>

namespace parvelo {

namespace {

ProfilePhotoUploadResult ended(ProfilePhotoUploadEnd end, std::exception_ptr failure = {})
{
    return {.end = end, .failure = std::move(failure)};
}

// Calling the picker inside a coroutine means that even an exception thrown by the call itself
// lands in the task, where attempt() can catch it; store(), address() and record() do the same for
// their calls.
QCoro::Task<std::optional<QString>> pick(ImagePicker *picker)
{
    auto picking = picker->pickImage();
    co_return co_await picking;
}

QCoro::Task<> store(FileStorage *files, QString objectName, QByteArray jpeg)
{
    auto uploading = files->upload(std::move(objectName), std::move(jpeg));
    co_await uploading;
}

QCoro::Task<QUrl> address(FileStorage *files, QString objectName)
{
    auto asking = files->downloadAddress(std::move(objectName));
    co_return co_await asking;
}

QCoro::Task<> record(Firestore *firestore, QString uid, QUrl address)
{
    // Only this key: the rest of the profile belongs to its other writers.
    const ValueMap fields {
        {BusinessProfile::profileImageUrl.toString(), address.toString(QUrl::FullyEncoded)}};
    // FullyEncoded keeps escapes such as %20, which QUrl's default text form would decode to a
    // plain space.
    auto updating = firestore->doc(UserSchema::path(uid)).update(Value(fields));
    co_await updating;
}

} // namespace

QCoro::Task<ProfilePhotoUploadResult> uploadProfilePhoto(ProfilePhotoDeps photos,
                                                         Firestore *firestore, QString uid,
                                                         std::function<bool()> isCurrent)
{
    using End = ProfilePhotoUploadEnd;
    if (!isCurrent())
        co_return ended(End::stopped);
    auto picking = attempt(pick(&photos.picker));
    const Outcome<std::optional<QString>> picked = co_await picking;
    if (!picked)
        co_return ended(End::failed, picked.error());
    // The Outcome tells failure and the optional inside it tells an empty pick, so closing the
    // picker ends as cancelled and carries no exception.
    if (!picked.value())
        co_return ended(End::cancelled);
    if (!isCurrent())
        co_return ended(End::stopped);

    // The picked file is never sent as it is: only the decoded pixels, upright and without
    // the camera's metadata (its location above all), go to the storage.
    auto reencoding = attempt(reencodePhotoFile(*picked.value()));
    const Outcome<QByteArray> jpeg = co_await reencoding;
    if (!jpeg)
        co_return ended(End::failed, jpeg.error());
    if (!isCurrent())
        co_return ended(End::stopped);

    const QString objectName = profilePhotoObjectName(uid);
    auto uploading = attempt(store(&photos.files, objectName, jpeg.value()));
    const Outcome<> uploaded = co_await uploading;
    if (!uploaded)
        co_return ended(End::failed, uploaded.error());
    // Stopping from here on leaves the image in the storage, while the profile keeps the address
    // it had.
    if (!isCurrent())
        co_return ended(End::stopped);

    auto asking = attempt(address(&photos.files, objectName));
    const Outcome<QUrl> download = co_await asking;
    if (!download)
        co_return ended(End::failed, download.error());
    if (!isCurrent())
        co_return ended(End::stopped);

    auto recording = attempt(record(firestore, uid, download.value()));
    const Outcome<> recorded = co_await recording;
    if (!recorded)
        co_return ended(End::failed, recorded.error());
    // isCurrent is not asked again: the address is already recorded, so the upload counts as done
    // even if the page closed meanwhile.
    co_return ended(End::done);
}

} // namespace parvelo
