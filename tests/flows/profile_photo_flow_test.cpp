#include "support/fakes/files/fake_image_picker.h"
#include "support/fixtures/photo_files.h"
#include "support/fixtures/program_fixture.h"
#include "ui/business/home/business_home_header.h"
#include "ui/widgets/snack_bar.h"

#include <QFile>

namespace parvelo::profile_photo_flow_test {
namespace {

using namespace test;
using namespace Qt::StringLiterals;

const QString kOwnerEmail = u"owner@example.in"_s;

/// The owner's photo over the program's own wiring: the local back end's file storage on its
/// loopback port, which is a new one at every start.
class ProfilePhotoFlowTest : public ProgramFixture
{
protected:
    BusinessHomeHeader *header() const
    {
        QWidget *page = shownPage();
        return page ? page->findChild<BusinessHomeHeader *>() : nullptr;
    }

    /// Opens the program and waits for the owner's home, signing in when the program asks.
    void openOwnerHome()
    {
        openProgram(thisComputer);
        ASSERT_TRUE(waitUntil([&] { return shownName() == u"login"_s || header(); },
                              std::chrono::seconds(20)));
        if (!header())
            signIn(kOwnerEmail);
        ASSERT_TRUE(waitUntil([&] { return header() != nullptr; }, std::chrono::seconds(20)));
    }
};

TEST_F(ProfilePhotoFlowTest, AnUploadedPhotoStillShowsAfterTheLocalCloudRestartsOnAnotherPort)
{
    admin().createAccount(kOwnerEmail, password, std::nullopt);
    AdminTool::BusinessSeed seed;
    seed.email = kOwnerEmail;
    seed.category = u"Clinic"_s;
    seed.name = u"Dr. Asha"_s;
    seed.businessName = u"Asha Care"_s;
    seed.feeRupees = u"300"_s;
    admin().seedBusiness(seed);
    QFile photo(folder.filePath(u"clinic.png"_s));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(encodedImage(cameraPixels(320, 240), "png"));
    photo.close();
    imagePicker.picked = photo.fileName();

    ASSERT_NO_FATAL_FAILURE(openOwnerHome());
    EXPECT_FALSE(header()->showsPhoto());
    header()->findChild<QPushButton *>(u"businessHomePhoto"_s)->click();
    ASSERT_TRUE(
        waitUntil([&] { return header() && header()->showsPhoto(); }, std::chrono::seconds(30)));
    // The live profile may bring the new address before the update's own answer does.
    ASSERT_TRUE(waitUntil([&] {
        SnackBar *bar = SnackBar::current(window.get());
        return bar && bar->text() == u"Profile photo updated successfully!"_s;
    }));
    const int firstPort = cloud->hostUrl().port();
    EXPECT_EQ(header()->photoAddress().port(), firstPort);

    closeProgram();
    ASSERT_NO_FATAL_FAILURE(openOwnerHome());
    ASSERT_NE(cloud->hostUrl().port(), firstPort);
    ASSERT_TRUE(
        waitUntil([&] { return header() && header()->showsPhoto(); }, std::chrono::seconds(20)));
    EXPECT_EQ(header()->photoAddress().port(), cloud->hostUrl().port());
}

} // namespace
} // namespace parvelo::profile_photo_flow_test
