/*
 * Checks the storage of profile photos: who may upload, look up and download one, what sizes and
 * formats are accepted, and how uploads behave when decoding is slow. The first fixture runs a
 * whole back-end host and talks to it over HTTP, so tokens, size limits and routing are covered
 * too. The second calls the storage server's handler directly with an already known uid and holds
 * its decodes, so a test decides when an upload may finish. Both keep their files in a temporary
 * folder and look at it to confirm what was stored. A download address carries a token that
 * changes with each upload, so tests ask for the address after uploading.
 */
#include "backend/files/file_storage_server.h"

#include "backend/auth/id_token.h"
#include "backend/files/held_decodes.h"
#include "backend/host/back_end_host.h"
#include "platform/files/file_storage.h"
#include "platform/files/file_storage_address.h"
#include "platform/http/network_http_client.h"
#include "platform/json.h"

#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/photo_files.h"
#include "support/raw_http_connection.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo::file_storage_server_test {
namespace {

using test::runTask;
using test::waitUntil;

// Both uids have a form the storage accepts as part of a file name; a uid such as "short" is
// refused in the upload test even with a valid token.
const QString kOwner = QStringLiteral("Owner000000000000000000000A1");
const QString kOther = QStringLiteral("Other000000000000000000000B2");

QByteArray smallJpeg(QColor colour)
{
    // The upload test expects the stored photo to keep these 64 by 48 pixels. The format has no
    // alpha channel, as JPEG cannot hold one.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return test::encodedImage(image, "jpeg");
}

/// A whole JPEG followed by padding up to `size` bytes, as the decoder reads it: a photo the
/// storage takes, of any length.
QByteArray paddedJpeg(qsizetype size)
{
    const QByteArray jpeg = smallJpeg(Qt::darkBlue);
    // The requested size must be at least that of the JPEG itself; for a smaller one Qt makes an
    // empty padding and the photo comes back longer than asked.
    return jpeg + QByteArray(size - jpeg.size(), '\0');
}

} // namespace

class FileStorageServerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        BackEndHost::Settings settings;
        // The host is given pointers to the fixture's codec and clock, so tokens made by `bearer`
        // are checked with the same key and against the same time.
        settings.idTokens = &codec;
        settings.clock = &clock;
        settings.filesFolder = dir.filePath(QStringLiteral("files"));
        host = std::make_unique<BackEndHost>(settings, ActionRegistry());
        ASSERT_TRUE(host->listen());
    }

    QByteArray bearer(const QString &uid, qint64 lifetime = 3600) const
    {
        IdTokenClaims claims;
        claims.uid = uid;
        // Claims count in seconds and the clock in milliseconds. The issue time lies ten seconds
        // back so that a slightly negative lifetime still gives an ordered token: at 1780000000 a
        // lifetime of -5 means issued at 1779999990 and expired at 1779999995.
        claims.authTime = clock.now().msecs() / 1000;
        claims.issuedAt = claims.authTime - 10;
        claims.expiresAt = claims.authTime + lifetime;
        return codec.issue(claims);
    }

    QUrl url(QByteArrayView prefix, const QString &name) const
    {
        // The prefix brings the leading slash, as the host's base address has no path of its own.
        return QUrl(host->baseUrl().toString() + QString::fromLatin1(prefix) + name);
    }

    static HttpHeaders authorised(const QByteArray &token)
    {
        // An empty token means no Authorization header at all, which is a different request from
        // one with an empty bearer.
        if (token.isEmpty())
            return {};
        return {{"Authorization", "Bearer " + token}};
    }

    HttpReply send(const QByteArray &method, const QUrl &to, const QByteArray &token,
                   const QByteArray &body = {})
    {
        // Any method other than PUT is sent as GET, and its body is dropped.
        auto task = method == "PUT" ? http.put(to, authorised(token), body, 20s)
                                    : http.get(to, authorised(token), 20s);
        const HttpResult result = runTask(std::move(task));
        // A function that returns a value cannot use ASSERT, so after a failed connection the
        // caller gets the result's reply as it stands and its own status check reports too.
        EXPECT_TRUE(result.isReply()) << result.failure.toStdString();
        return result.reply;
    }

    HttpReply upload(const QString &name, const QByteArray &body, const QByteArray &token)
    {
        return send("PUT", url(filestoragepath::kUpload, name), token, body);
    }

    /// The download address that the owner is given now.
    QUrl downloadAddress(const QString &uid)
    {
        const HttpReply reply
            = send("GET", url(filestoragepath::kAddress, profilePhotoObjectName(uid)), bearer(uid));
        EXPECT_EQ(reply.status, 200);
        return QUrl(decodeJson(reply.body)[u"downloadAddress"].text());
    }

    /// The status of a request sent byte for byte as written, as no HTTP client would tidy
    /// it; a head alone declares a body that the server may refuse before it is sent.
    int statusOfRequest(const QByteArray &request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(host->baseUrl().port()));
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray reply;
        // The status line is enough, so reading stops at the first line end and the rest of the
        // reply is ignored.
        waitUntil([&] {
            reply += socket.readAll();
            return reply.contains("\r\n");
        });
        // "HTTP/1.1 " takes nine characters, so in "HTTP/1.1 401 Unauthorized" the three from
        // index 9 are "401". Without a reply the text is empty and the result is 0, which matches
        // no expected status.
        return reply.mid(9, 3).toInt();
    }

    static QByteArray rawUpload(const QString &name, const QByteArray &body,
                                const QByteArray &token)
    {
        // The name goes into the request line untouched, so a path with ".." reaches the server as
        // written.
        QByteArray request = "PUT " + filestoragepath::kUpload.toByteArray() + name.toLatin1()
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!token.isEmpty())
            request += "Authorization: Bearer " + token + "\r\n";
        // The length follows from the body, so an empty body gives "Content-Length: 0"; the test
        // of the size limit searches for exactly that text to put a larger number in its place.
        return request + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    QString storedPath(const QString &uid, const char *suffix) const
    {
        // On disk the file is named after the uid alone, without the "profile_" that stands in the
        // object name.
        return dir.filePath(QStringLiteral("files/business_profiles/") + uid
                            + QString::fromLatin1(suffix));
    }

    QTemporaryDir dir;
    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    IdTokenCodec codec {SigningKey::generate(), QStringLiteral("parvelo-local"),
                        QStringLiteral("parvelo-local")};
    NetworkHttpClient http;
    // Declared last, and so destroyed first, while the codec and clock it points to still exist.
    std::unique_ptr<BackEndHost> host;
};

TEST_F(FileStorageServerTest, AnUploadIsTakenOnlyAsTheCallersOwnPhotoWithinTheLimits)
{
    const QString own = profilePhotoObjectName(kOwner);
    const QByteArray jpeg = smallJpeg(Qt::darkGreen);
    QImage logo(64, 48, QImage::Format_ARGB32);
    logo.fill(Qt::blue);
    // This token is valid and its uid matches the object named in its case, so the refusal there
    // can only come from the form of the uid.
    const QByteArray shortUidToken = bearer(QStringLiteral("short"));
    struct Case
    {
        const char *name;
        QString object;
        QByteArray body;
        QByteArray token;
        int status;
    };
    const std::vector<Case> cases {
        {"no token", own, jpeg, {}, 401},
        {"a token that is not ours", own, jpeg, "eyJhbGciOiJub25lIn0.e30.", 401},
        {"an expired token", own, jpeg, bearer(kOwner, -5), 401},
        {"another uid's name", profilePhotoObjectName(kOther), jpeg, bearer(kOwner), 403},
        {"the own name walking out of its folder",
         QStringLiteral("business_profiles/../business_profiles/profile_") + kOwner
             + QStringLiteral(".jpg"),
         jpeg, bearer(kOwner), 403},
        {"the own uid under another extension",
         QStringLiteral("business_profiles/profile_") + kOwner + QStringLiteral(".png"), jpeg,
         bearer(kOwner), 403},
        {"a uid that cannot name a file", QStringLiteral("business_profiles/profile_short.jpg"),
         jpeg, shortUidToken, 403},
        {"a PNG body", own, test::encodedImage(logo, "png"), bearer(kOwner), 400},
        {"a text body", own, "my photo", bearer(kOwner), 400},
        {"a JPEG cut off", own, jpeg.left(jpeg.size() / 2), bearer(kOwner), 400},
        {"an empty body", own, {}, bearer(kOwner), 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusOfRequest(rawUpload(c.object, c.body, c.token)), c.status);
        // The status alone would not show a file left behind by a refused upload, so the disk is
        // checked after each case.
        EXPECT_FALSE(QFile::exists(storedPath(kOwner, ".jpg")));
    }
    // Covers names other than the owner's as well. A folder that was never created also lists as
    // empty, which is just as good here.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("files/business_profiles")))
                    .entryList(QDir::Files)
                    .isEmpty());

    // Over 10 MiB is refused on its declared length, before the body is read.
    const QByteArray head
        = rawUpload(own, {}, bearer(kOwner))
              .replace("Content-Length: 0",
                       QByteArray("Content-Length: " + QByteArray::number(11 * 1024 * 1024)));
    EXPECT_EQ(statusOfRequest(head), 413);

    const HttpReply stored = upload(own, jpeg, bearer(kOwner));
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(decodeJson(stored.body)[u"name"], Value(own));
    QFile file(storedPath(kOwner, ".jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    // The text after the check is printed on failure, so it names the fault: bytes equal to the
    // upload would mean that the photo was not encoded anew.
    EXPECT_NE(onDisk, jpeg) << "stored as uploaded, not re-encoded";
    EXPECT_EQ(QImage::fromData(onDisk, "JPEG").size(), QSize(64, 48));
    EXPECT_EQ(send("GET", url(filestoragepath::kUpload, own), bearer(kOwner)).status, 405);
}

TEST_F(FileStorageServerTest, TheAddressIsTheOwnersAloneAndDownloadsOnlyWithItsCurrentToken)
{
    const QString own = profilePhotoObjectName(kOwner);
    const QUrl addressOfOwn = url(filestoragepath::kAddress, own);
    // The same address gives three answers: 401 without a token, 404 for the owner while there is
    // no photo, and 403 for another signed-in user once there is one.
    EXPECT_EQ(send("GET", addressOfOwn, {}).status, 401);
    EXPECT_EQ(send("GET", addressOfOwn, bearer(kOwner)).status, 404) << "nothing uploaded yet";
    ASSERT_EQ(upload(own, smallJpeg(Qt::darkGreen), bearer(kOwner)).status, 200);
    EXPECT_EQ(send("GET", addressOfOwn, bearer(kOther)).status, 403);

    const QUrl first = downloadAddress(kOwner);
    EXPECT_EQ(first.adjusted(QUrl::RemovePath | QUrl::RemoveQuery), host->baseUrl());
    const QByteArray token = QUrlQuery(first).queryItemValue(QStringLiteral("token")).toLatin1();
    // The token decodes to 32 bytes and uses the URL alphabet of Base64, so it can stand in a
    // query without escaping.
    EXPECT_EQ(QByteArray::fromBase64(token, QByteArray::Base64UrlEncoding).size(), 32);

    // No bearer is sent: the token in the address is all that a download needs.
    const HttpReply photo = send("GET", first, {});
    ASSERT_EQ(photo.status, 200);
    EXPECT_EQ(photo.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(photo.header("X-Content-Type-Options"), "nosniff");
    QFile file(storedPath(kOwner, ".jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(photo.body, file.readAll());

    QByteArray wrong = token;
    // Swaps one character for another of the same alphabet. The replacement differs whatever stood
    // there, and the length stays right, so only the value is wrong.
    wrong[5] = wrong[5] == 'A' ? 'B' : 'A';
    const QString download = QString::fromLatin1(filestoragepath::kDownload);
    const QString base = host->baseUrl().toString();
    struct Case
    {
        const char *name;
        QString target;
    };
    const std::vector<Case> refused {
        {"a wrong token",
         base + download + own + QStringLiteral("?token=") + QString::fromLatin1(wrong)},
        {"no token", base + download + own},
        {"an empty token", base + download + own + QStringLiteral("?token=")},
        {"the token with another object",
         base + download + profilePhotoObjectName(kOther) + QStringLiteral("?token=")
             + QString::fromLatin1(token)},
        {"a name that is no photo",
         base + download + QStringLiteral("business_profiles/") + kOwner
             + QStringLiteral(".token?token=") + QString::fromLatin1(token)},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = send("GET", QUrl(c.target), {});
        EXPECT_EQ(reply.status, 404);
        // Comparing the body as well as the status makes sure that no case lets the caller learn
        // more than another.
        EXPECT_EQ(reply.body, "Not Found") << "the same answer whether the object exists or not";
    }

    // A repeat upload replaces the photo and its token: the old address stops working.
    ASSERT_EQ(upload(own, smallJpeg(Qt::darkRed), bearer(kOwner)).status, 200);
    const QUrl second = downloadAddress(kOwner);
    EXPECT_NE(second, first);
    EXPECT_EQ(send("GET", first, {}).status, 404);
    const HttpReply replaced = send("GET", second, {});
    ASSERT_EQ(replaced.status, 200);
    // Dark red has a red value of 128 and the dark green of the first photo has 0. JPEG does not
    // keep colours exactly, so a bound of 100 tells the two apart without asking for an exact
    // value.
    EXPECT_GT(QImage::fromData(replaced.body, "JPEG").pixelColor(10, 10).red(), 100);
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("files/business_profiles"))).entryList(QDir::Files).size(),
        2)
        << "one photo and its token, overwritten";
}

TEST_F(FileStorageServerTest, OnlyUploadsTakeBodiesOverTheHostsOwnLimit)
{
    const QByteArray token = bearer(kOwner);
    const QByteArray upload
        = filestoragepath::kUpload.toByteArray() + profilePhotoObjectName(kOwner).toLatin1();
    const QByteArray address
        = filestoragepath::kAddress.toByteArray() + profilePhotoObjectName(kOwner).toLatin1();
    // Taken from the server's defaults, so the case at the limit follows when the default changes.
    const qsizetype ownLimit = HttpServer::Limits().maxBodyBytes;
    const qsizetype twoMiB = qsizetype(2) * 1024 * 1024;
    struct Case
    {
        const char *name;
        QByteArray method;
        QByteArray path;
        QByteArray body;
        /// Answered on the head alone: the body is never sent, or sent with it unasked.
        bool answeredOnHead;
        bool bodyWithHead;
        int status;
    };
    // The body of exactly the host's limit is answered 401 and not 413: it was let through by size
    // and failed on its token, so the limit is inclusive. The 9 MiB photo is far over that limit
    // but under the 10 MiB for uploads.
    const std::vector<Case> cases {
        {"a 9 MiB photo upload", "PUT", upload, paddedJpeg(9 * 1024 * 1024), false, false, 200},
        {"an action at the host's own limit", "POST", "/securityApi", QByteArray(ownLimit, ' '),
         false, false, 401},
        {"an action declaring 2 MiB", "POST", "/securityApi", QByteArray(twoMiB, ' '), true, false,
         413},
        {"an action sending 2 MiB with its head", "POST", "/securityApi", QByteArray(twoMiB, ' '),
         true, true, 413},
        {"an address lookup declaring 2 MiB", "GET", address, QByteArray(twoMiB, ' '), true, false,
         413},
        {"a path nobody serves declaring 2 MiB", "POST", "/elsewhere", QByteArray(twoMiB, ' '),
         true, false, 413},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the upload gets a valid token. The oversized requests carry a useless one and still
        // get 413 instead of 401, so the size is judged before the token.
        const QByteArray head = c.method + ' ' + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            + "Authorization: Bearer " + (c.method == "PUT" ? token : QByteArray("none"))
            + "\r\nContent-Length: " + QByteArray::number(c.body.size()) + "\r\n\r\n";
        // Each case has its own connection, as one with a declared but unsent body could not carry
        // another request.
        test::RawHttpConnection connection(quint16(host->baseUrl().port()));
        ASSERT_TRUE(connection.connected());
        // A request goes out in one of two ways: the head alone, when the server must answer
        // without seeing the body, or head and body together. The case with both flags set sends
        // the body although the answer does not depend on it.
        connection.send(c.answeredOnHead && !c.bodyWithHead ? head : head + c.body);
        const auto reply = connection.nextReply();
        ASSERT_TRUE(reply) << "no answer to the head";
        EXPECT_EQ(reply->status, c.status);
    }
}

namespace {

/// The address of a photo, and that photo, stored by a server that has since closed.
struct StoredPhoto
{
    QByteArray downloadTarget;
    QByteArray bytes;
};

// No headers are set: the handler is called with the uid as a separate argument, so no bearer
// token is needed.
HttpRequest requestOf(const QByteArray &method, const QByteArray &target, QByteArray body = {})
{
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.version = "HTTP/1.1";
    request.body = std::move(body);
    return request;
}

QByteArray uploadTarget(const QString &uid)
{
    return filestoragepath::kUpload.toByteArray() + profilePhotoObjectName(uid).toLatin1();
}

QByteArray addressTarget(const QString &uid)
{
    return filestoragepath::kAddress.toByteArray() + profilePhotoObjectName(uid).toLatin1();
}

} // namespace

/// The file storage on its own, its decodes held until the test lets them go.
class HeldFileStorageTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        // The server waits for its decodes when it goes, and the tasks for their server.
        held.release();
        // The release has to come first, since an upload whose decode is held would not finish and
        // this wait would run out. With no task started the condition is true at once.
        EXPECT_TRUE(waitUntil([&] {
            return std::ranges::all_of(started, [](const auto &task) { return task->done(); });
        }));
        // Done by hand because members are destroyed in reverse order, which would drop the
        // started tasks before the server.
        server.reset();
    }

    /// Uploads a photo for `uid` with a server that decodes freely, and asks its address.
    StoredPhoto storePhoto(const QString &uid)
    {
        // This server lives only for the length of the call, so a later one on the same folder has
        // to find the photo and its token on disk. It gets no held decoder, which lets its upload
        // finish at once.
        FileStorageServer free(dir.path());
        const HttpResponse stored = runTask(
            free.handle(requestOf("PUT", uploadTarget(uid), smallJpeg(Qt::darkGreen)), uid, kHost));
        EXPECT_EQ(stored.status, 200);
        const HttpResponse address
            = runTask(free.handle(requestOf("GET", addressTarget(uid)), uid, kHost));
        EXPECT_EQ(address.status, 200);
        const QUrl download(decodeJson(address.body)[u"downloadAddress"].text());
        StoredPhoto photo;
        // Leaves the encoded path and query, token included, in the form a request line has.
        photo.downloadTarget = download.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        QFile file(
            dir.filePath(QStringLiteral("business_profiles/") + uid + QStringLiteral(".jpg")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        photo.bytes = file.readAll();
        return photo;
    }

    std::shared_ptr<TaskProbe<HttpResponse>> start(HttpRequest request, std::optional<QString> uid)
    {
        // Each task is kept in the fixture as well as returned, so teardown can wait for those a
        // failed test left running. The server must have been created before this call.
        started.push_back(
            test::startTask(server->handle(std::move(request), std::move(uid), kHost)));
        return started.back();
    }

    // Nothing connects here, as requests are passed straight to the handler; it is only the host
    // given for the addresses in replies.
    const QUrl kHost {QStringLiteral("http://127.0.0.1:1")};
    QTemporaryDir dir;
    // Declared before the server, so it still exists while the server is being destroyed.
    test::HeldDecodes held;
    std::unique_ptr<FileStorageServer> server;
    std::vector<std::shared_ptr<TaskProbe<HttpResponse>>> started;
};

TEST_F(HeldFileStorageTest, AddressesAndDownloadsAreServedWhileEveryDecoderIsHeld)
{
    // Has to run before the uploads below: once every decode is held, no photo could be stored to
    // look up.
    const StoredPhoto photo = storePhoto(kOwner);
    ASSERT_FALSE(photo.bytes.isEmpty());
    server = std::make_unique<FileStorageServer>(dir.path(), held.reencoder());
    std::vector<std::shared_ptr<TaskProbe<HttpResponse>>> uploads;
    // Takes every place the server has for uploads, the fullest state in which lookups must still
    // be answered.
    for (int i = 0; i < FileStorageServer::kMaxUploadsHeld; ++i)
        uploads.push_back(
            start(requestOf("PUT", uploadTarget(kOther), smallJpeg(Qt::red)), kOther));
    // Waiting until two decodes have begun makes sure the decoders are really occupied; otherwise
    // the lookups might pass merely by being early.
    ASSERT_TRUE(held.waitForStarted(2)) << "both decoders taken";

    const auto address = start(requestOf("GET", addressTarget(kOwner)), kOwner);
    // A download is asked for without a uid, as its address is enough.
    const auto download = start(requestOf("GET", photo.downloadTarget), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return address->done() && download->done(); }))
        << "the lookups waited behind the held decodes";
    EXPECT_EQ(address->result().status, 200);
    EXPECT_EQ(download->result().status, 200);
    EXPECT_EQ(download->result().body, photo.bytes);
    // Checked before the release: uploads already finished would mean that the decodes were not
    // held and that the lookups proved nothing.
    for (const auto &upload : uploads)
        EXPECT_FALSE(upload->done()) << "an upload ended while its decode was held";

    held.release();
    ASSERT_TRUE(waitUntil(
        [&] { return std::ranges::all_of(uploads, [](const auto &u) { return u->done(); }); }));
    for (const auto &upload : uploads)
        EXPECT_EQ(upload->result().status, 200);
}

TEST_F(HeldFileStorageTest, UploadsBeyondTheBoundAreAnsweredBusyAndLetGo)
{
    server = std::make_unique<FileStorageServer>(dir.path(), held.reencoder());
    // Must be larger than the server's bound, otherwise no upload is refused and the test shows
    // nothing.
    constexpr int kQueued = 24;
    // All requests share this one buffer, since a QByteArray copy only takes a reference until it
    // is changed.
    const QByteArray nineMiB = paddedJpeg(9 * 1024 * 1024);
    std::vector<std::shared_ptr<TaskProbe<HttpResponse>>> uploads;
    int peak = 0;
    for (int i = 0; i < kQueued; ++i) {
        uploads.push_back(start(requestOf("PUT", uploadTarget(kOwner), nineMiB), kOwner));
        // Read after every start, so a count that rose above the bound for a moment between two
        // uploads would show. The check for equality then proves both that the bound is reached
        // and that it is not passed.
        peak = std::max(peak, server->uploadsHeld());
    }
    EXPECT_EQ(peak, FileStorageServer::kMaxUploadsHeld);

    // The excess is answered before any held decode ends.
    int busy = 0;
    for (const auto &upload : uploads) {
        // There is no wait before this loop, so a refusal has to be complete as soon as its upload
        // is started. Tasks not yet done are the ones being held.
        if (!upload->done())
            continue;
        ++busy;
        const HttpResponse reply = upload->result();
        EXPECT_EQ(reply.status, 503);
        const Value error = decodeJson(reply.body)[u"error"];
        EXPECT_EQ(error[u"code"], Value(QStringLiteral("unavailable")));
        EXPECT_FALSE(error[u"message"].text().isEmpty());
    }
    EXPECT_EQ(busy, kQueued - FileStorageServer::kMaxUploadsHeld);

    held.release();
    ASSERT_TRUE(waitUntil(
        [&] { return std::ranges::all_of(uploads, [](const auto &u) { return u->done(); }); }));
    // The count covers every decode begun so far, so a refused upload that had been queued for
    // later would raise it above the bound.
    EXPECT_EQ(held.started(), FileStorageServer::kMaxUploadsHeld) << "only the held were decoded";
    // Each finished upload must give its place back; a place lost here would in time leave the
    // server answering busy to everyone.
    EXPECT_EQ(server->uploadsHeld(), 0);
    EXPECT_EQ(runTask(server->handle(requestOf("PUT", uploadTarget(kOwner), smallJpeg(Qt::blue)),
                                     kOwner, kHost))
                  .status,
              200)
        << "taken again once the held ones are done";
}

} // namespace parvelo::file_storage_server_test
