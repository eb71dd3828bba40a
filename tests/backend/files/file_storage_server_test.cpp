#include "backend/files/file_storage_server.h"

#include "backend/auth/id_token.h"
#include "backend/host/back_end_host.h"
#include "platform/files/file_storage.h"
#include "platform/files/file_storage_address.h"
#include "platform/http/network_http_client.h"
#include "platform/json.h"

#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/photo_files.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace parvelo::file_storage_server_test {
namespace {

using test::runTask;

const QString kOwner = QStringLiteral("Owner000000000000000000000A1");
const QString kOther = QStringLiteral("Other000000000000000000000B2");

QByteArray smallJpeg(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return test::encodedImage(image, "jpeg");
}

} // namespace

class FileStorageServerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        BackEndHost::Settings settings;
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
        claims.authTime = clock.now().msecs() / 1000;
        claims.issuedAt = claims.authTime - 10;
        claims.expiresAt = claims.authTime + lifetime;
        return codec.issue(claims);
    }

    QUrl url(QByteArrayView prefix, const QString &name) const
    {
        return QUrl(host->baseUrl().toString() + QString::fromLatin1(prefix) + name);
    }

    static HttpHeaders authorised(const QByteArray &token)
    {
        if (token.isEmpty())
            return {};
        return {{"Authorization", "Bearer " + token}};
    }

    HttpReply send(const QByteArray &method, const QUrl &to, const QByteArray &token,
                   const QByteArray &body = {})
    {
        auto task = method == "PUT" ? http.put(to, authorised(token), body, 20s)
                                    : http.get(to, authorised(token), 20s);
        const HttpResult result = runTask(std::move(task));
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
        waitUntil([&] {
            reply += socket.readAll();
            return reply.contains("\r\n");
        });
        return reply.mid(9, 3).toInt();
    }

    static QByteArray rawUpload(const QString &name, const QByteArray &body,
                                const QByteArray &token)
    {
        QByteArray request = "PUT " + filestoragepath::kUpload.toByteArray() + name.toLatin1()
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!token.isEmpty())
            request += "Authorization: Bearer " + token + "\r\n";
        return request + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    QString storedPath(const QString &uid, const char *suffix) const
    {
        return dir.filePath(QStringLiteral("files/business_profiles/") + uid
                            + QString::fromLatin1(suffix));
    }

    QTemporaryDir dir;
    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    IdTokenCodec codec {SigningKey::generate(), QStringLiteral("parvelo-local"),
                        QStringLiteral("parvelo-local")};
    NetworkHttpClient http;
    std::unique_ptr<BackEndHost> host;
};

TEST_F(FileStorageServerTest, AnUploadIsTakenOnlyAsTheCallersOwnPhotoWithinTheLimits)
{
    const QString own = profilePhotoObjectName(kOwner);
    const QByteArray jpeg = smallJpeg(Qt::darkGreen);
    QImage logo(64, 48, QImage::Format_ARGB32);
    logo.fill(Qt::blue);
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
        EXPECT_FALSE(QFile::exists(storedPath(kOwner, ".jpg")));
    }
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
    EXPECT_NE(onDisk, jpeg) << "stored as uploaded, not re-encoded";
    EXPECT_EQ(QImage::fromData(onDisk, "JPEG").size(), QSize(64, 48));
    EXPECT_EQ(send("GET", url(filestoragepath::kUpload, own), bearer(kOwner)).status, 405);
}

TEST_F(FileStorageServerTest, TheAddressIsTheOwnersAloneAndDownloadsOnlyWithItsCurrentToken)
{
    const QString own = profilePhotoObjectName(kOwner);
    const QUrl addressOfOwn = url(filestoragepath::kAddress, own);
    EXPECT_EQ(send("GET", addressOfOwn, {}).status, 401);
    EXPECT_EQ(send("GET", addressOfOwn, bearer(kOwner)).status, 404) << "nothing uploaded yet";
    ASSERT_EQ(upload(own, smallJpeg(Qt::darkGreen), bearer(kOwner)).status, 200);
    EXPECT_EQ(send("GET", addressOfOwn, bearer(kOther)).status, 403);

    const QUrl first = downloadAddress(kOwner);
    EXPECT_EQ(first.adjusted(QUrl::RemovePath | QUrl::RemoveQuery), host->baseUrl());
    const QByteArray token = QUrlQuery(first).queryItemValue(QStringLiteral("token")).toLatin1();
    EXPECT_EQ(QByteArray::fromBase64(token, QByteArray::Base64UrlEncoding).size(), 32);

    const HttpReply photo = send("GET", first, {});
    ASSERT_EQ(photo.status, 200);
    EXPECT_EQ(photo.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(photo.header("X-Content-Type-Options"), "nosniff");
    QFile file(storedPath(kOwner, ".jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(photo.body, file.readAll());

    QByteArray wrong = token;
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
        EXPECT_EQ(reply.body, "Not Found") << "the same answer whether the object exists or not";
    }

    // A repeat upload replaces the photo and its token: the old address stops working.
    ASSERT_EQ(upload(own, smallJpeg(Qt::darkRed), bearer(kOwner)).status, 200);
    const QUrl second = downloadAddress(kOwner);
    EXPECT_NE(second, first);
    EXPECT_EQ(send("GET", first, {}).status, 404);
    const HttpReply replaced = send("GET", second, {});
    ASSERT_EQ(replaced.status, 200);
    EXPECT_GT(QImage::fromData(replaced.body, "JPEG").pixelColor(10, 10).red(), 100);
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("files/business_profiles"))).entryList(QDir::Files).size(),
        2)
        << "one photo and its token, overwritten";
}

TEST_F(FileStorageServerTest, ActionsKeepTheirOwnBodyLimitBesideTheLargerUploads)
{
    const QByteArray head = "POST /securityApi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        + QByteArray::number(2 * 1024 * 1024) + "\r\n\r\n" + QByteArray(2 * 1024 * 1024, ' ');
    EXPECT_EQ(statusOfRequest(head), 413);
}

} // namespace parvelo::file_storage_server_test
