/*
 * Runs the storage client over real loopback HTTP against the server side, so a failure is checked
 * as the caller of the client sees it. The first test takes one host through a table of failing
 * requests, then a working upload, then a closed host. The second fills the server's upload slots
 * with decodes that cannot finish and watches the client go from busy to accepted. The third
 * restarts a whole local cloud and loads a stored address through its new port.
 */
#include "platform/files/loopback_file_storage.h"

#include "backend/auth/id_token.h"
#include "backend/files/file_storage_server.h"
#include "backend/files/held_decodes.h"
#include "backend/host/back_end_host.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/clock.h"
#include "platform/files/file_storage_address.h"
#include "platform/files/photo_reencoding.h"
#include "platform/http/http_server.h"
#include "platform/http/network_http_client.h"

#include "support/async/run_task.h"
#include "support/fakes/fake_id_token_source.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/fixtures/photo_files.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo::loopback_file_storage_test {
namespace {

using test::runTask;

const QString kOwner = QStringLiteral("Owner000000000000000000000C3");
const QString kOther = QStringLiteral("Other000000000000000000000D4");

// Builds a JPEG from generated camera pixels and passes it through the re-encoder once, so the
// uploads start from bytes that step has already accepted.
QByteArray photo()
{
    return reencodePhoto(test::encodedImage(test::cameraPixels(320, 240), "jpeg"));
}

// Turns the outcome of a request into a value to compare: nullopt means it returned normally. Only
// FileStorageError is caught, so any other exception escapes and fails the test instead of passing
// for a failure kind.
std::optional<FileStorageFailure> failureOf(const std::function<void()> &request)
{
    try {
        request();
    } catch (const FileStorageError &error) {
        return error.failure();
    }
    return std::nullopt;
}

} // namespace

TEST(LoopbackFileStorageTest, FailsWithTheReasonTheStorageOrTheSessionGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SystemClock clock;
    const IdTokenCodec codec {SigningKey::generate(), QStringLiteral("parvelo-local"),
                              QStringLiteral("parvelo-local")};
    BackEndHost::Settings settings;
    settings.idTokens = &codec;
    settings.filesFolder = dir.filePath(QStringLiteral("files"));
    BackEndHost host(settings, ActionRegistry());
    ASSERT_TRUE(host.listen());
    const auto tokenOf = [&](const QString &uid) {
        IdTokenClaims claims;
        claims.uid = uid;
        // The clock gives milliseconds and the claims hold seconds, hence the division. The token
        // then stays valid for 3600 seconds, far longer than the test runs.
        claims.issuedAt = claims.authTime = clock.now().msecs() / 1000;
        claims.expiresAt = claims.issuedAt + 3600;
        return QString::fromLatin1(codec.issue(claims));
    };
    NetworkHttpClient http;
    test::FakeIdTokenSource auth;
    LoopbackFileStorage storage({host.baseUrl(), &auth, &http});
    const QString own = profilePhotoObjectName(kOwner);
    // Puts back the three things a case may have changed: the user, the token and the hook.
    // Without it the signed-out user or the bad token of one case would decide the result of the
    // next.
    const auto signIn = [&] {
        auth.uid = kOwner;
        auth.token = tokenOf(kOwner);
        auth.onTokenRequest = {};
    };

    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::function<void()> request;
        std::optional<FileStorageFailure> failure;
    };
    // In the third case the hook swaps the user while the client is waiting for its token, so the
    // token in hand no longer belongs to whoever is signed in. The 10 MiB case is one byte over
    // the limit and is no JPEG either; expecting TooLarge rather than Refused fixes that size is
    // judged before content.
    const std::vector<Case> cases {
        {"nobody signed in", [&] { auth.uid.reset(); },
         [&] { runTask(storage.upload(own, photo())); }, FileStorageFailure::SignedOut},
        {"a token the storage refuses", [&] { auth.token = QStringLiteral("not-a-token"); },
         [&] { runTask(storage.upload(own, photo())); }, FileStorageFailure::SignedOut},
        {"another user signs in while the token is fetched",
         [&] { auth.onTokenRequest = [&] { auth.uid = kOther; }; },
         [&] { runTask(storage.upload(own, photo())); }, FileStorageFailure::SessionChanged},
        {"another owner's photo", [] {},
         [&] { runTask(storage.upload(profilePhotoObjectName(kOther), photo())); },
         FileStorageFailure::Forbidden},
        {"bytes that are no JPEG", [] {},
         [&] { runTask(storage.upload(own, QByteArray("GIF89a but not really"))); },
         FileStorageFailure::Refused},
        {"more than 10 MiB", [] {},
         [&] { runTask(storage.upload(own, QByteArray(kMaxFileUploadBytes + 1, 'x'))); },
         FileStorageFailure::TooLarge},
        {"the address of a photo never uploaded", [] {},
         [&] { runTask(storage.downloadAddress(own)); }, FileStorageFailure::NotFound},
        {"the address of another owner's photo", [] {},
         [&] { runTask(storage.downloadAddress(profilePhotoObjectName(kOther))); },
         FileStorageFailure::Forbidden},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        c.arrange();
        EXPECT_EQ(failureOf(c.request), c.failure);
        // No failed request may leave a file behind, not even a partial one. An absent folder also
        // lists as empty, so this holds before the first photo is stored.
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("files/business_profiles")))
                        .entryList(QDir::Files)
                        .isEmpty());
    }

    // This upload has to come after the table, which relies on the owner having no photo yet, both
    // for NotFound and for the empty folder.
    signIn();
    runTask(storage.upload(own, photo()));
    const QUrl address = runTask(storage.downloadAddress(own));
    EXPECT_TRUE(address.toString().startsWith(host.baseUrl().toString()
                                              + QString::fromLatin1(filestoragepath::kDownload)));
    // The session is still good here, so the only thing left to fail is the connection itself.
    host.close();
    EXPECT_EQ(failureOf([&] { runTask(storage.downloadAddress(own)); }),
              FileStorageFailure::Unreachable);
}

TEST(LoopbackFileStorageTest, AStorageTakingAllTheUploadsItCanIsBusyNotARefusal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared before the server because the re-encoder keeps a pointer to it. Locals are
    // destroyed in reverse: the HTTP server goes first, then the guard releases the decodes, then
    // the file server goes, and this object last.
    test::HeldDecodes held;
    FileStorageServer files(dir.path(), held.reencoder());
    // Before the server waits for its decodes on going.
    const auto releaseFirst = qScopeGuard([&] { held.release(); });
    const QUrl host(QStringLiteral("http://127.0.0.1:1"));
    // Each request is handled as the owner's whatever token it carries, which is why the client
    // below can send a made-up one.
    HttpServer server(
        [&](HttpRequest request) { return files.handle(std::move(request), kOwner, host); });
    ASSERT_TRUE(server.listen());
    const QString own = profilePhotoObjectName(kOwner);
    std::vector<std::shared_ptr<TaskProbe<HttpResponse>>> holding;
    // These uploads go straight to the file server rather than over HTTP. None can finish while
    // decodes are held, so the loop leaves exactly the permitted number in progress and the next
    // upload finds no room.
    for (int i = 0; i < FileStorageServer::kMaxUploadsHeld; ++i) {
        HttpRequest upload;
        upload.method = "PUT";
        upload.target = filestoragepath::kUpload.toByteArray() + own.toLatin1();
        upload.version = "HTTP/1.1";
        upload.body = photo();
        holding.push_back(test::startTask(files.handle(std::move(upload), kOwner, host)));
    }

    NetworkHttpClient http;
    test::FakeIdTokenSource auth;
    auth.uid = kOwner;
    auth.token = QStringLiteral("any");
    LoopbackFileStorage storage({server.baseUrl(), &auth, &http});
    EXPECT_EQ(failureOf([&] { runTask(storage.upload(own, photo())); }), FileStorageFailure::Busy);

    held.release();
    // Releasing only lets the decodes go on. The slots are known to be free once every held upload
    // is done, so retrying earlier could still be told Busy.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::ranges::all_of(holding, [](const auto &task) { return task->done(); });
    }));
    EXPECT_EQ(failureOf([&] { runTask(storage.upload(own, photo())); }), std::nullopt);
}

TEST(LoopbackFileStorageTest, AStoredAddressStillLoadsAfterTheLocalCloudRestartsOnAnotherPort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LocalCloud cloud(test::quickCloudSettings(dir.path()), ActionRegistry(), backEndTriggers());
    cloud.start();
    auto auth = test::authClientFor(cloud);
    const AuthUser user = runTask(auth->createUserWithEmailAndPassword(
        QStringLiteral("photo@example.in"), QStringLiteral("photo pass 1")));
    NetworkHttpClient http;
    LoopbackFileStorage storage({cloud.hostUrl(), auth.get(), &http});
    const QString name = profilePhotoObjectName(user.uid);
    runTask(storage.upload(name, photo()));
    const QUrl stored = runTask(storage.downloadAddress(name));
    const HttpResult before = runTask(http.get(stored, {}, 20s));
    ASSERT_TRUE(before.isReply());
    ASSERT_EQ(before.reply.status, 200);
    // While the cloud keeps its port the address must come back unchanged.
    EXPECT_EQ(loadableFileAddress(stored, cloud.hostUrl()), stored);

    const int oldPort = cloud.hostUrl().port();
    cloud.stop();
    cloud.start();
    // A restart on the same port would prove nothing about moved addresses, so the test stops here
    // in that case.
    ASSERT_NE(cloud.hostUrl().port(), oldPort);

    // Only the port may differ. The path and query came from the first run and must still be
    // accepted by the second, which reads the same folder.
    const QUrl loaded = loadableFileAddress(stored, cloud.hostUrl());
    EXPECT_EQ(loaded.port(), cloud.hostUrl().port());
    EXPECT_EQ(loaded.path(), stored.path());
    EXPECT_EQ(loaded.query(), stored.query());
    const HttpResult after = runTask(http.get(loaded, {}, 20s));
    ASSERT_TRUE(after.isReply());
    EXPECT_EQ(after.reply.status, 200);
    EXPECT_EQ(after.reply.body, before.reply.body);
}

} // namespace parvelo::loopback_file_storage_test
