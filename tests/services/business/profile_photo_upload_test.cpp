/*
 * Drives the profile photo upload from the picked file to the stored address, with file storage in
 * memory and a picker that returns a set path. SetUp() leaves a profile with an earlier image
 * address and an encoded PNG on disk. upload() runs the whole sequence with the given isCurrent;
 * the tests then read how it ended, the counters of the two fakes and the profile itself. When an
 * upload is stopped or refused, the earlier address has to stay.
 */
#include "services/business/profile_photo_upload.h"

#include "platform/async/attempt.h"
#include "platform/files/file_storage.h"
#include "platform/files/photo_reencoding.h"
#include "platform/store/store_exception.h"
#include "support/fakes/files/fake_image_picker.h"
#include "support/fakes/files/memory_file_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/photo_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo::profile_photo_upload_test {
namespace {

using namespace test;

const QString kEarlier = u"https://images.example.in/earlier.jpg"_s;

class ProfilePhotoUploadTest : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        // The base comes first because ownerStore is built on its server. A fatal assertion in
        // SetUp() makes googletest skip the test body, so no test runs without the picture.
        BusinessAccessWorld::SetUp();
        ASSERT_TRUE(files.isValid());
        ownerStore = std::make_unique<Firestore>(server, CallerIdentity {ownerUid, {}});
        ValueMap profile = activeOwner();
        profile.insert(u"businessName"_s, u"Sehat Clinic"_s);
        profile.insert(u"profileImageUrl"_s, kEarlier);
        write(u"users/"_s + ownerUid, Value(profile));
        // The file is closed when this local object goes at the end of SetUp(), which also flushes
        // the bytes before an upload reads them by path.
        QFile photo(files.filePath(u"logo.png"_s));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write(encodedImage(cameraPixels(64, 48), "png"));
        picker.picked = photo.fileName();
    }

    ProfilePhotoUploadResult upload(std::function<bool()> isCurrent)
    {
        return runTask(uploadProfilePhoto({.picker = picker, .files = storage, .fileHost = {}},
                                          ownerStore.get(), ownerUid, std::move(isCurrent)));
    }

    // Read through the admin store, so the check does not lean on the store that the upload writes
    // with.
    Value profile() const { return runTask(admin->doc(u"users/"_s + ownerUid).get()).data(); }

    QTemporaryDir files;
    std::unique_ptr<Firestore> ownerStore;
    FakeImagePicker picker;
    MemoryFileStorage storage;
};

TEST_F(ProfilePhotoUploadTest, StopsAtTheFirstStepBeforeWhichTheHomeIsNoLongerCurrent)
{
    // isCurrent is asked before the pick, the re-encoding, the upload, the address and the
    // write: the n-th answer "no" leaves every later step undone.
    struct Case
    {
        int currentAnswers;
        int picks;
        int uploads;
        int addressQueries;
    };
    // With three yes answers the pick, the re-encoding and the upload go ahead; the fourth
    // question gets a no before the address, giving 1, 1 and 0. The rows for one and two look
    // alike because the re-encoding has no counter.
    const std::vector<Case> cases {
        {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 1, 0}, {4, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.currentAnswers);
        // The fakes are shared by all rows, so their counters start again from zero here.
        picker.asked = 0;
        storage.uploads = 0;
        storage.addressQueries = 0;
        int asked = 0;
        const ProfilePhotoUploadResult result
            = upload([&asked, limit = c.currentAnswers] { return asked++ < limit; });
        EXPECT_EQ(result.end, ProfilePhotoUploadEnd::stopped);
        EXPECT_EQ(picker.asked, c.picks);
        EXPECT_EQ(storage.uploads, c.uploads);
        EXPECT_EQ(storage.addressQueries, c.addressQueries);
        EXPECT_EQ(profile()[u"profileImageUrl"_s], Value(kEarlier));
    }

    const ProfilePhotoUploadResult done = upload([] { return true; });
    EXPECT_EQ(done.end, ProfilePhotoUploadEnd::done);
    const Value stored = profile();
    EXPECT_TRUE(stored[u"profileImageUrl"_s].text().startsWith(u"http://127.0.0.1:9/"_s));
    EXPECT_EQ(stored[u"businessName"_s], Value(u"Sehat Clinic"_s)) << "only the one key changes";
    // The four are the two keys of activeOwner() and the two added in SetUp(). A write that
    // replaced the document would lose the others.
    EXPECT_EQ(stored.map().size(), qsizetype(4));
}

TEST_F(ProfilePhotoUploadTest, TellsACancelledPickFromEachFailure)
{
    picker.picked.reset();
    EXPECT_EQ(upload([] { return true; }).end, ProfilePhotoUploadEnd::cancelled);

    picker.picked = files.filePath(u"gone.jpg"_s);
    const ProfilePhotoUploadResult unreadable = upload([] { return true; });
    EXPECT_EQ(unreadable.end, ProfilePhotoUploadEnd::failed);
    EXPECT_EQ(failureAs<PhotoRefusal>(unreadable.failure)->reason(),
              PhotoRefusalReason::Unreadable);
    // Covers both ends above: neither a cancelled pick nor an unreadable file gets as far as the
    // storage.
    EXPECT_EQ(storage.uploads, 0);

    picker.picked = files.filePath(u"logo.png"_s);
    storage.refuseUploads = FileStorageFailure::Forbidden;
    const ProfilePhotoUploadResult refused = upload([] { return true; });
    EXPECT_EQ(refused.end, ProfilePhotoUploadEnd::failed);
    EXPECT_EQ(failureAs<FileStorageError>(refused.failure)->failure(),
              FileStorageFailure::Forbidden);
    EXPECT_EQ(profile()[u"profileImageUrl"_s], Value(kEarlier));

    // A profile removed meanwhile is not created again by the photo's address.
    storage.refuseUploads.reset();
    remove(u"users/"_s + ownerUid);
    // Uploads are allowed again, so the photo itself goes through and the failure comes from the
    // write to the missing document.
    const ProfilePhotoUploadResult missing = upload([] { return true; });
    EXPECT_EQ(missing.end, ProfilePhotoUploadEnd::failed);
    EXPECT_TRUE(failureAs<StoreException>(missing.failure));
    EXPECT_FALSE(runTask(admin->doc(u"users/"_s + ownerUid).get()).exists());
}

} // namespace
} // namespace parvelo::profile_photo_upload_test
