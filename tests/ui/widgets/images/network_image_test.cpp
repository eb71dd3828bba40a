/*
 * Checks that a picture fetched over HTTP is decoded on a pool thread and arrives no larger than
 * its place needs. A fake client answers one address with bytes made in memory, and a probe
 * watches each load. One test blocks the whole global pool to show that decoding waits for a
 * worker; the other runs a table of sizes and ends with bytes that are no picture.
 */
#include "ui/widgets/images/network_image.h"

#include "support/async/wait_until.h"
#include "support/fakes/fake_http_client.h"

#include <QBuffer>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::network_image_test {
namespace {

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is saved.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

/// Holds every thread of the global pool until it goes.
class BusyWorkers final
{
public:
    // Returns only when every task is running: each releases _started once and then blocks on
    // _release. Without that wait a thread could still be free to decode.
    BusyWorkers()
        : _count(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < _count; ++i) {
            QThreadPool::globalInstance()->start([this] {
                _started.release();
                _release.acquire();
            });
        }
        _started.acquire(_count);
    }
    ~BusyWorkers()
    {
        // One permit for each blocked task. They use this object's semaphores, so they have to
        // finish before the members are destroyed.
        _release.release(_count);
        QThreadPool::globalInstance()->waitForDone();
    }
    BusyWorkers(const BusyWorkers &) = delete;
    BusyWorkers &operator=(const BusyWorkers &) = delete;

private:
    int _count;
    QSemaphore _started;
    QSemaphore _release;
};

const QUrl kAddress(u"https://photos.example.in/owner.png"_s);

TEST(NetworkImageTest, ThePictureIsDecodedOnAWorker)
{
    test::FakeHttpClient http;
    http.setReply(kAddress, 200, png(QSize(40, 30)));
    // Declared outside the block so that it outlives the blocked workers and can finish after
    // them.
    std::optional<TaskProbe<QImage>> probe;
    {
        const BusyWorkers busy;
        probe.emplace(loadNetworkImage(http, kAddress));
        settle();
        // The reply has arrived; with every worker taken, the decoding waits for one.
        EXPECT_EQ(http.requested().size(), 1u);
        EXPECT_FALSE(probe->done()) << "the picture was decoded on the UI thread";
    }
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(probe->result().size(), QSize(40, 30));
}

TEST(NetworkImageTest, APictureLargerThanItsPlaceArrivesScaledToFillIt)
{
    struct Case
    {
        const char *name;
        QSize stored;
        QSize fill;
        QSize arrives;
    };
    // The scale is the larger of the two side ratios, so the place is covered: 300x400 for 76x76
    // gives 76 by 400 * 76 / 300 = 101. A picture with a side already below the place, such as
    // 500x40, is left alone rather than enlarged.
    const Case cases[] = {
        {"upright camera photo", QSize(300, 400), QSize(76, 76), QSize(76, 101)},
        {"wide photo", QSize(400, 100), QSize(76, 76), QSize(304, 76)},
        {"already small", QSize(60, 50), QSize(76, 76), QSize(60, 50)},
        {"one side short", QSize(500, 40), QSize(76, 76), QSize(500, 40)},
        {"no place given", QSize(300, 400), QSize(), QSize(300, 400)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHttpClient http;
        http.setReply(kAddress, 200, png(c.stored));
        TaskProbe<QImage> probe(loadNetworkImage(http, kAddress, c.fill));
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        EXPECT_EQ(probe.result().size(), c.arrives);
    }
    test::FakeHttpClient http;
    // Status 200 with undecodable bytes still has to finish the task, with a null image.
    http.setReply(kAddress, 200, "not a picture");
    TaskProbe<QImage> probe(loadNetworkImage(http, kAddress, QSize(76, 76)));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_TRUE(probe.result().isNull());
}

} // namespace
} // namespace parvelo::network_image_test
