/*
 * Checks which picture the header of the business home shows and which addresses it asks for. A
 * fake HTTP client holds back each reply until the test releases its address, so the tests decide
 * the order in which loads finish. The results are read from showsPhoto, from photoAddress and
 * from the colour at the centre of the drawn button.
 */
#include "ui/business/home/business_home_header.h"

#include "platform/async/completion.h"
#include "platform/http/http_client.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fixtures/photo_files.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace parvelo::business_home_header_test {
namespace {

/// Answers each address only when the test releases it, so that loads can finish in any order.
class HeldHttpClient final : public HttpClient
{
public:
    // Keyed by the full address, token included. A released address without an entry gives a
    // default HttpResult.
    std::map<QString, HttpReply> replies;
    // Raised before the wait, so a load still being held is counted too.
    int asked = 0;

    QCoro::Task<HttpResult> post(QUrl, HttpHeaders, QByteArray, std::chrono::milliseconds) override
    {
        co_return HttpResult {};
    }

    QCoro::Task<HttpResult> get(QUrl url, HttpHeaders, std::chrono::milliseconds) override
    {
        ++asked;
        // The first request for an address creates its entry here, which is how releaseAll finds
        // the loads to end.
        const Completion<> released = _released[url.toString()];
        co_await released;
        HttpResult result;
        const auto found = replies.find(url.toString());
        if (found == replies.end())
            co_return result;
        result.outcome = HttpResult::Outcome::Reply;
        result.reply = found->second;
        co_return result;
    }

    void release(const QString &url) { _released[url].complete(); }
    /// Lets every load still waiting end, answered or not.
    void releaseAll()
    {
        for (auto &[url, released] : _released)
            released.complete();
    }

private:
    std::map<QString, Completion<>> _released;
};

// One plain colour fills the photo, so a single pixel is enough to tell which one is drawn. JPEG
// may shift colours a little, hence the tests compare with limits, not exact values.
QByteArray photoOf(const QColor &colour)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(colour);
    return test::encodedImage(image, "jpeg");
}

const QString kStorage = u"http://127.0.0.1:39911/storage/v1/download/business_profiles/"_s;

class BusinessHomeHeaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        header.resize(600, 140);
        header.show();
    }

    // Ends the loads still held while the header and the client exist, so none is left waiting
    // when they are destroyed.
    void TearDown() override
    {
        http.releaseAll();
        settle();
    }

    /// The colour in the middle of the photo button as drawn now.
    QColor photoCentre()
    {
        // Lets pending work finish first, so that the grab shows the current state.
        settle();
        auto *photo = header.findChild<QPushButton *>(u"businessHomePhoto"_s);
        return photo->grab().toImage().pixelColor(photo->width() / 2, photo->height() / 2);
    }

    // Declared before the header, so it is destroyed after the header that was given it.
    HeldHttpClient http;
    BusinessHomeHeader header {u"Sehat Clinic"_s, u"MBBS, MD"_s, true};
};

TEST_F(BusinessHomeHeaderTest, ALaterPhotoWinsOverAnEarlierLoadThatArrivesAfterIt)
{
    const QString first = kStorage + u"profile_owner-1.jpg?token=first"_s;
    const QString second = kStorage + u"profile_owner-1.jpg?token=second"_s;
    http.replies[first] = {200, {}, photoOf(Qt::red)};
    http.replies[second] = {200, {}, photoOf(Qt::blue)};

    // Both loads are now waiting. The second is released first and the first afterwards, so a
    // header that simply drew the latest arrival would turn red.
    header.setPhoto(first, QUrl(), http);
    header.setPhoto(second, QUrl(), http);
    EXPECT_FALSE(header.showsPhoto()) << "the shop sign while the photo loads";
    http.release(second);
    ASSERT_TRUE(test::waitUntil([&] { return header.showsPhoto(); }));
    http.release(first);
    settle();
    const QColor shown = photoCentre();
    EXPECT_GT(shown.blue(), 200) << "the older photo came back: " << shown.name().toStdString();
    EXPECT_LT(shown.red(), 60);
    test::keepScreenshot(&header, u"business_home_header_photo"_s);

    // The progress replaces the photo while an upload runs, and the photo comes back after.
    header.setUploadingPhoto(true);
    EXPECT_TRUE(header.findChild<QWidget *>(u"businessHomePhotoProgress"_s)->isVisible());
    auto *photo = header.findChild<QPushButton *>(u"businessHomePhoto"_s);
    // The icon is cleared during the upload, yet the blue photo returns without a new setPhoto
    // call, so the header has to keep it.
    EXPECT_TRUE(photo->icon().isNull());
    header.setUploadingPhoto(false);
    EXPECT_FALSE(header.findChild<QWidget *>(u"businessHomePhotoProgress"_s)->isVisible());
    EXPECT_GT(photoCentre().blue(), 200);
}

TEST_F(BusinessHomeHeaderTest, OnlyAWebAddressIsLoadedAndOurStorageFromTheRunningHost)
{
    // Stands for the host in use now; its port differs from the one in kStorage.
    const QUrl today(u"http://127.0.0.1:41002"_s);
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        QString loaded;
    };
    const std::vector<Case> cases {
        {"our storage on an earlier port", kStorage + u"profile_owner-1.jpg?token=a"_s,
         u"http://127.0.0.1:41002/storage/v1/download/business_profiles/"
         u"profile_owner-1.jpg?token=a"_s},
        {"another web address", u"https://images.example.in/p/1.jpg"_s,
         u"https://images.example.in/p/1.jpg"_s},
        {"a file on this computer", u"file:///home/owner/secret.jpg"_s, QString()},
        {"no address", std::nullopt, QString()},
        {"a text that is no address", u"not an address"_s, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on through the cases, so each one compares the difference: 1 for a
        // loaded address, 0 for a refused one.
        const int asked = http.asked;
        header.setPhoto(c.stored, today, http);
        EXPECT_EQ(header.photoAddress().toString(), c.loaded);
        EXPECT_EQ(http.asked - asked, c.loaded.isEmpty() ? 0 : 1);
    }
}

TEST_F(BusinessHomeHeaderTest, APhotoThatDoesNotArriveLeavesTheShopSign)
{
    // Two ways to fail: an error status, and a status of 200 whose body cannot be decoded as a
    // picture.
    const QString missing = kStorage + u"profile_owner-1.jpg?token=gone"_s;
    const QString notAPhoto = kStorage + u"profile_owner-1.jpg?token=text"_s;
    http.replies[missing] = {404, {}, "Not Found"};
    http.replies[notAPhoto] = {200, {}, "plain text"};
    // Taken before any load, as the reference for what the button must still look like afterwards.
    const QColor sign = photoCentre();
    for (const QString &address : {missing, notAPhoto}) {
        SCOPED_TRACE(address.toStdString());
        header.setPhoto(address, QUrl(), http);
        http.release(address);
        settle();
        EXPECT_FALSE(header.showsPhoto());
        EXPECT_EQ(photoCentre(), sign);
    }
}

} // namespace
} // namespace parvelo::business_home_header_test
