/*
 * Takes a profile photo from the tap in the home's header to the stored file, its recorded address
 * and the snack bar. The fixture builds the dashboard with a picker, a file storage and a login
 * client played by the test, while the changed profile comes back to the header live from the
 * store. Flags on the fakes hold or refuse a step, so that a second tap, a failure or an account
 * change can be placed in the middle of an upload.
 */
#include "ui/business/profile/profile_photo_action.h"

#include "platform/files/file_storage.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/files/fake_image_picker.h"
#include "support/fakes/files/memory_file_storage.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/photo_files.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/business/access/business_access_gate.h"
#include "ui/business/home/business_dashboard.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/business_home_header.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parvelo::profile_photo_action_test {
namespace {

using namespace test;

const QString kFailed = u"Could not update the photo. Check your connection and retry."_s;
const QString kDone = u"Profile photo updated successfully!"_s;

/// The owner's home over a real local store, with the photo going to a storage in memory and
/// the file dialog played by the test.
class ProfilePhotoActionTest : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        ASSERT_TRUE(files.isValid());
        // Snack bars expire by the test clock, so `dismissSnackBar` can end one by advancing it.
        setSnackBarTimers(&clock);
        // The dashboard's session works on a store that acts as the owner, apart from the `admin`
        // access with which `storedAddress` reads.
        ownerStore = std::make_unique<Firestore>(server, CallerIdentity {ownerUid, {}});
        for (const DashboardScreenName &entry : kDashboardScreens)
            screens.add(entry.screen, ScreenOpener::unbuiltScreen());
        auth.addAccount({ownerUid, u"owner@example.in"_s, u"secret1"_s, true, std::nullopt, {}});
        ValueMap profile = activeOwner();
        profile.insert(u"category"_s, u"Clinic"_s);
        profile.insert(u"businessName"_s, u"Sehat Clinic"_s);
        profile.insert(u"profileImageUrl"_s, kEarlier);
        write(u"users/"_s + ownerUid, Value(profile));

        auth.setCurrentUser(ownerUid);
        window = std::make_unique<QWidget>();
        window->resize(800, 900);
        dashboard = std::make_unique<BusinessDashboard>(
            BusinessHomeDeps {.session = session(),
                              .screens = screens,
                              .photos = {.picker = picker, .files = storage, .fileHost = {}}},
            store);
        // `gate` only points at the widget; once in the layout it belongs to `window`, which
        // deletes it.
        gate = qobject_cast<BusinessAccessGate *>(dashboard->build());
        ASSERT_TRUE(gate);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(gate);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return header() != nullptr; }));
    }

    void TearDown() override
    {
        // A picker or storage still held would leave an upload suspended on objects about to go.
        // Both are released and the work is run out before the window is deleted, and the drafts
        // become idle before the timers and the world are taken down.
        picker.answer(std::nullopt);
        storage.release();
        settle();
        window.reset();
        flushDeferredDeletes();
        runTask(drafts.whenIdle());
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    SessionContext session()
    {
        return testSession({.auth = auth,
                            .firestore = *ownerStore,
                            .clock = clock,
                            .urls = urlOpener,
                            .drafts = drafts});
    }

    // Null while the gate is waiting and when its current page is no `BusinessHome`, which lets
    // `waitUntil` poll it from the start.
    BusinessHome *home() const
    {
        if (!gate || gate->isWaiting())
            return nullptr;
        return qobject_cast<BusinessHome *>(gate->navigator()->currentPage());
    }

    BusinessHomeHeader *header() const
    {
        return home() ? home()->findChild<BusinessHomeHeader *>() : nullptr;
    }

    void tapPhoto() { header()->findChild<QPushButton *>(u"businessHomePhoto"_s)->click(); }

    // `isVisibleTo` asks whether the progress would show within the header, whatever the state of
    // the window. With no header there is no progress to see, so the answer is false.
    bool uploading() const
    {
        BusinessHomeHeader *shown = header();
        return shown
            && shown->findChild<QWidget *>(u"businessHomePhotoProgress"_s)->isVisibleTo(shown);
    }

    /// The snack bar shown now, as "success: text" or "error: text"; empty for none.
    QString snackBar() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        if (!bar || !bar->isVisible())
            return {};
        return (bar->kind() == SnackBarKind::Error ? u"error: "_s : u"success: "_s) + bar->text();
    }

    void dismissSnackBar()
    {
        // The flush follows the clock, because a bar whose deletion is deferred could otherwise
        // still be found by the next case.
        clock.advance(std::chrono::seconds(5));
        flushDeferredDeletes();
    }

    Value storedAddress() const
    {
        return runTask(admin->doc(u"users/"_s + ownerUid).get())[u"profileImageUrl"_s];
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // The file is closed, and so flushed, when `file` goes out of scope; the path stays valid
        // until `files` is destroyed.
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    /// Taps the photo with `path` picked and waits until the upload has ended.
    void uploadPicked(const QString &path)
    {
        picker.picked = path;
        tapPhoto();
        // No check that the progress shows here: a refusal found before the first real wait
        // may end the whole upload inside the tap. The held picker's test covers the progress.
        EXPECT_TRUE(waitUntil([&] { return !uploading(); }, std::chrono::seconds(30)));
    }

    // The address the profile starts with; a test that expects no write compares against it.
    const QString kEarlier
        = u"http://127.0.0.1:9/storage/v1/download/business_profiles/profile_owner-1.jpg"
          u"?token=earlier"_s;
    QTemporaryDir files;
    std::unique_ptr<Firestore> ownerStore;
    FakeAuthClient auth;
    FakeUrlOpener urlOpener;
    MemorySecureStorage draftStorage;
    // Built on `draftStorage`, so it is declared after it and destroyed before it.
    PrivateDraftStore drafts {draftStorage, clock};
    ScreenOpener screens;
    FakeImagePicker picker;
    MemoryFileStorage storage;
    std::unique_ptr<BusinessDashboard> dashboard;
    std::unique_ptr<QWidget> window;
    QPointer<BusinessAccessGate> gate;
};

bool isRed(const QColor &c)
{
    // Tolerances, because JPEG is lossy and a pure red does not come back exactly.
    return c.red() > 200 && c.green() < 70 && c.blue() < 70;
}

TEST_F(ProfilePhotoActionTest, OnlyARealPhotoWithinTheLimitsIsStoredBareAndRecorded)
{
    // A 12-megapixel camera photo stored sideways (orientation 6) with its location.
    const QByteArray camera
        = withSegment(encodedImage(cameraPixels(4000, 3000), "jpeg", 80), exifSegment(6));
    QImage logo(64, 48, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    const QByteArray png = encodedImage(logo, "png");
    // Valid on its own, so that padded with zeros just its size is wrong, and cut to two thirds
    // just its end is missing.
    const QByteArray smallJpeg = encodedImage(cameraPixels(400, 300), "jpeg");
    // Only the header is read: the pixel count refuses it before anything is decoded.
    QImage sixtyMegapixels(10000, 6000, QImage::Format_Mono);
    // One bit per pixel keeps the 60 million pixels at 10000 / 8 * 6000 = 7.5 MB, where four bytes
    // each would take 240 MB. A new QImage's pixels are uninitialised, hence the fill.
    sixtyMegapixels.fill(0);

    struct Case
    {
        const char *name;
        QString path;
        /// The stored photo's size; none when nothing may be stored.
        std::optional<QSize> stored;
    };
    const std::vector<Case> cases {
        {"a file that is no image", writeFile(u"notes.pdf"_s, "%PDF-1.4 a letter"), {}},
        {"a \".jpg\" file holding text", writeFile(u".jpg"_s, "Dear doctor, my photo."), {}},
        {"a 25 MiB file",
         writeFile(u"huge.jpg"_s, smallJpeg + QByteArray(25 * 1024 * 1024, '\0')),
         {}},
        {"a 60-megapixel image",
         writeFile(u"wide.png"_s, encodedImage(sixtyMegapixels, "png")),
         {}},
        {"a JPEG cut off", writeFile(u"cut.jpg"_s, smallJpeg.left(smallJpeg.size() * 2 / 3)), {}},
        {"a camera photo with its location", writeFile(u"camera.jpg"_s, camera), QSize(3000, 4000)},
        {"a transparent PNG", writeFile(u"logo.png"_s, png), QSize(64, 48)},
    };
    // The address expected on record. It moves on after an accepted photo, so the PNG's address
    // must differ from the camera photo's and not just from the first one.
    Value expected(kEarlier);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied per case, because the object name is derived from the owner's uid alone and an
        // earlier photo would pass for this one.
        storage.objects.clear();
        const int uploads = storage.uploads;
        uploadPicked(c.path);
        if (!c.stored) {
            EXPECT_EQ(snackBar(), u"error: "_s + kFailed);
            EXPECT_EQ(storage.uploads, uploads) << "nothing of a refused file goes out";
            EXPECT_EQ(storedAddress(), expected);
            dismissSnackBar();
            continue;
        }
        EXPECT_EQ(snackBar(), u"success: "_s + kDone);
        const QString object = profilePhotoObjectName(ownerUid);
        ASSERT_TRUE(storage.objects.contains(object));
        const QByteArray jpeg = storage.objects[object];
        const QImage photo = QImage::fromData(jpeg, "JPEG");
        EXPECT_EQ(photo.size(), *c.stored);
        EXPECT_FALSE(jpeg.contains("Exif")) << "the camera's metadata went out with the photo";
        // Only the camera photo is 3000 wide after turning. Orientation 6 asks for a quarter turn
        // clockwise, which makes 4000x3000 into 3000x4000 and moves the point (100, 100) to (2999
        // - 100, 100) = (2899, 100), beside the sampled pixel.
        if (photo.width() == 3000) {
            // Turned upright: the block stored top-left is now top-right.
            EXPECT_TRUE(isRed(photo.pixelColor(2900, 100)));
            EXPECT_FALSE(isRed(photo.pixelColor(100, 100)));
        } else {
            // JPEG has no alpha, and the transparent pixels hold black underneath, so dropping the
            // alpha alone would give a black photo.
            EXPECT_EQ(photo.pixelColor(10, 10), QColor(Qt::white)) << "transparency on white";
        }
        const Value recorded = storedAddress();
        EXPECT_NE(recorded, expected) << "a new upload gets a new address";
        // The fake storage's address ends in the running number of the upload: the first one ends
        // in `?token=t1`.
        EXPECT_TRUE(recorded.text().endsWith(u"?token=t"_s + QString::number(storage.uploads)));
        expected = recorded;
        // The live profile brings the new address to the header.
        EXPECT_TRUE(waitUntil(
            [&] { return header() && header()->photoAddress() == QUrl(recorded.text()); }));
        dismissSnackBar();
    }
}

TEST_F(ProfilePhotoActionTest, ASecondTapWhileTheFirstRunsDoesNothingAndACancelEndsSilently)
{
    picker.hold = true;
    tapPhoto();
    ASSERT_TRUE(picker.waiting());
    EXPECT_TRUE(uploading());
    tapPhoto();
    EXPECT_EQ(picker.asked, 1) << "a second picker opened over the first";

    picker.answer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !uploading(); }));
    settle();
    EXPECT_EQ(snackBar(), QString());
    EXPECT_EQ(storage.uploads, 0);
    EXPECT_EQ(storedAddress(), Value(kEarlier));

    // The same while the bytes are on their way to the storage.
    picker.picked = writeFile(u"logo.png"_s, encodedImage(cameraPixels(64, 48), "png"));
    storage.hold = true;
    tapPhoto();
    ASSERT_TRUE(waitUntil([&] { return storage.uploads == 1; }));
    tapPhoto();
    settle();
    // One for the cancelled round and one for this; the tap during the upload added none.
    EXPECT_EQ(picker.asked, 2);
    EXPECT_EQ(storage.uploads, 1);
    EXPECT_TRUE(uploading());
    storage.release();
    ASSERT_TRUE(waitUntil([&] { return !uploading(); }));
    EXPECT_EQ(snackBar(), u"success: "_s + kDone);
}

TEST_F(ProfilePhotoActionTest, AFailingStorageLeavesTheAddressAndTheUserCanRetry)
{
    const QString path = writeFile(u"logo.png"_s, encodedImage(cameraPixels(64, 48), "png"));
    for (const FileStorageFailure failure :
         {FileStorageFailure::Unreachable, FileStorageFailure::TimedOut}) {
        storage.refuseUploads = failure;
        uploadPicked(path);
        EXPECT_EQ(snackBar(), u"error: "_s + kFailed);
        EXPECT_EQ(storedAddress(), Value(kEarlier));
        dismissSnackBar();
    }
    storage.refuseUploads.reset();
    // The upload itself succeeds now and the address query fails, so the photo lies in the storage
    // while the profile keeps its earlier address.
    storage.refuseAddresses = FileStorageFailure::Unreachable;
    uploadPicked(path);
    EXPECT_EQ(snackBar(), u"error: "_s + kFailed);
    EXPECT_EQ(storedAddress(), Value(kEarlier)) << "a stored photo without its address";
    dismissSnackBar();

    // With the refusals gone the same file goes through, so the failures left nothing behind that
    // blocks a retry.
    storage.refuseAddresses.reset();
    uploadPicked(path);
    EXPECT_EQ(snackBar(), u"success: "_s + kDone);
    EXPECT_NE(storedAddress(), Value(kEarlier));
}

TEST_F(ProfilePhotoActionTest, ASignOutDuringTheUploadEndsItSilentlyWithoutAWrite)
{
    picker.picked = writeFile(u"logo.png"_s, encodedImage(cameraPixels(64, 48), "png"));
    storage.hold = true;
    tapPhoto();
    ASSERT_TRUE(waitUntil([&] { return storage.uploads == 1; }));
    // The account changes while the bytes are held, so only a check made after the upload returns
    // can notice it.
    auth.setCurrentUser(u"someone-else"_s);
    storage.release();
    settle();
    // Not even the address is asked for: the action stops right after the upload.
    EXPECT_EQ(storage.addressQueries, 0);
    EXPECT_EQ(storedAddress(), Value(kEarlier));
    EXPECT_EQ(snackBar(), QString());
}

} // namespace
} // namespace parvelo::profile_photo_action_test
