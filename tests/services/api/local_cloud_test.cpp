/*
 * Runs complete local clouds on a temporary directory and checks what clients see of them:
 * sign-in, secure actions, payment pages, port clashes and shutdown. The directory is the state
 * that outlives a stop, so the restart tests compare tokens, accounts and key files from before
 * and after it. The shutdown test instead races commits against a stop and then opens the database
 * file itself. Both the blocking start and stop and their asynchronous forms are used.
 */
#include "backend/host/local_cloud.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "services/api/secure_api.h"
#include "support/fixtures/local_cloud_support.h"

#include "support/async/run_task.h"
#include "support/qt_printers.h"
#include "support/raw_http_connection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo::local_cloud_test {
namespace {

using test::runTask;

// Returns the uid that the back end placed in the request's caller, so a test can see which user a
// token was resolved to.
QCoro::Task<ValueMap> echoCaller(ActionRequest request)
{
    co_return ValueMap {{QStringLiteral("uid"), request.caller.uid}};
}

class LocalCloudTest : public ::testing::Test
{
protected:
    // Repeated calls give settings for the same directory, so two clouds built in one test share
    // it.
    LocalCloud::Settings settings() const { return test::quickCloudSettings(dir.path()); }

    static ActionRegistry actions()
    {
        ActionRegistry registry;
        registry.add(ActionEndpoint::SecurityApi, QStringLiteral("echoCaller"),
                     [](ActionRequest r) { return echoCaller(std::move(r)); });
        return registry;
    }

    // A test hands SecureApi a pointer to a client local to its body, which is already destroyed
    // here. Clearing the configuration keeps that pointer from reaching the next test.
    void TearDown() override { SecureApi::configure({}); }

    QTemporaryDir dir;
};

TEST_F(LocalCloudTest, ServesSignInAndSecureActionsOnOneLoopbackPortAcrossRestarts)
{
    LocalCloud cloud(settings(), actions(), backEndTriggers());
    EXPECT_FALSE(cloud.isRunning());
    cloud.start();
    ASSERT_TRUE(cloud.isRunning());
    EXPECT_EQ(cloud.hostUrl().host(), QStringLiteral("127.0.0.1"));

    auto client = test::authClientFor(cloud);
    const AuthUser user = runTask(client->createUserWithEmailAndPassword(
        QStringLiteral("clinic@example.in"), QStringLiteral("clinic pass 1")));
    SecureApi::configure({cloud.hostUrl(), client.get(), nullptr});
    EXPECT_EQ(runTask(SecureApi::call(QStringLiteral("echoCaller"), {}))[u"uid"], Value(user.uid));
    const QString token = runTask(client->getIdToken());

    // A restart keeps the accounts and the signing key, so issued tokens stay valid.
    cloud.stop();
    EXPECT_FALSE(cloud.isRunning());
    cloud.start();
    cloud.runOnCloudThread([&] {
        EXPECT_EQ(cloud.auth()->idTokens().verify(token.toUtf8(), SystemClock().now()).check,
                  IdTokenCodec::Check::Valid);
    });
    // A new client has no session from before, so its sign-in shows that the account and its
    // password outlived the restart.
    auto again = test::authClientFor(cloud);
    EXPECT_EQ(runTask(again->signInWithEmailAndPassword(QStringLiteral("clinic@example.in"),
                                                        QStringLiteral("clinic pass 1")))
                  .uid,
              user.uid);
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so callers must rule
// out empty before comparing two results.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sends a plain GET without credentials. A missing reply becomes 0, which no HTTP status uses, so
// it fails a comparison with 200.
int getStatus(const LocalCloud &cloud, const QByteArray &path)
{
    const std::optional<test::RawHttpReply> reply = test::exchangeRaw(
        quint16(cloud.hostUrl().port()), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return reply ? reply->status : 0;
}

TEST_F(LocalCloudTest, ServesThePaymentPagesWithTheGatewaysOwnKeyKeptAcrossRestarts)
{
    LocalCloud cloud(settings(), actions(), backEndTriggers());
    cloud.start();
    const QString keyFile = QDir(dir.path()).filePath(QStringLiteral("gateway/signing_key"));
    const QByteArray key = fileBytes(keyFile);
    // Without this check the comparison after the restart would also hold if the key file were
    // missing both times.
    EXPECT_FALSE(key.isEmpty());
    // Apart from the ID tokens' key, so that neither can stand in for the other.
    EXPECT_NE(key, fileBytes(QDir(dir.path()).filePath(QStringLiteral("auth/signing_key"))));
    for (const QByteArray path : {"/gateway/checkout", "/pay.html"})
        EXPECT_EQ(getStatus(cloud, path), 200) << path.toStdString();

    cloud.stop();
    cloud.start();
    EXPECT_EQ(fileBytes(keyFile), key);
    for (const QByteArray path : {"/gateway/checkout", "/pay.html"})
        EXPECT_EQ(getStatus(cloud, path), 200) << path.toStdString();
}

TEST_F(LocalCloudTest, ATakenPortIsAStateError)
{
    LocalCloud first(settings(), actions(), backEndTriggers());
    first.start();
    // The port is read from the running first cloud and forced on the second, so both would have
    // to listen on the same one.
    LocalCloud::Settings clash = settings();
    clash.port = quint16(first.hostUrl().port());
    LocalCloud second(clash, actions(), backEndTriggers());
    EXPECT_THROW(second.start(), StateError);
    EXPECT_FALSE(second.isRunning());
}

// Tally shared by the commits of one test. A commit raises pending when it starts and lowers it
// after adding its path or its error code to one of the lists.
struct CommitOutcomes
{
    QStringList acknowledged;
    QStringList refusedCodes;
    int pending = 0;
};

// Started without being awaited, so it outlives the loop turn that called it. Taking the arguments
// by value keeps the path, the server and the tally alive until it ends.
QCoro::Task<> commitNote(std::shared_ptr<DocumentServer> server, QString path,
                         std::shared_ptr<CommitOutcomes> outcomes)
{
    // A QCoro task runs at once up to its first suspension, so the commit is counted before the
    // caller goes on.
    ++outcomes->pending;
    DocumentWrite write;
    write.path = path;
    write.data = Value(ValueMap {{QStringLiteral("path"), path}});
    // An exception of another type would skip the decrement below, and the test's wait for pending
    // to reach 0 could not be met.
    QString refused;
    try {
        auto committing = server->commit({QStringLiteral("uid-1"), {}}, {write});
        co_await committing;
    } catch (const StoreException &error) {
        refused = error.code();
    }
    if (refused.isEmpty())
        outcomes->acknowledged << path;
    else
        outcomes->refusedCodes << refused;
    --outcomes->pending;
}

TEST_F(LocalCloudTest, AStopFinishesTheCallsBeforeItRefusesTheOnesAfterAndLosesNoAcknowledgedOne)
{
    LocalCloud cloud(settings(), actions(), backEndTriggers());
    test::runTask(cloud.startAsync());
    ASSERT_TRUE(cloud.isRunning());
    const std::shared_ptr<DocumentServer> server = cloud.clientServer();
    const auto outcomes = std::make_shared<CommitOutcomes>();
    for (int n = 1; n <= 30; ++n)
        commitNote(server, QStringLiteral("notes/before-%1").arg(n), outcomes);
    // The stop is begun but not awaited, so the next ten commits are issued while it is under way.
    auto stopping = test::startTask(cloud.stopAsync());
    for (int n = 1; n <= 10; ++n)
        commitNote(server, QStringLiteral("notes/after-%1").arg(n), outcomes);
    ASSERT_TRUE(waitUntil([&] { return stopping->done() && outcomes->pending == 0; }));
    // Asking for the result brings out an exception from the stop, which done() alone would hide.
    stopping->result();
    EXPECT_FALSE(cloud.isRunning());

    // Posted before the stop: answered, and kept.
    EXPECT_EQ(outcomes->acknowledged.size(), 30);
    for (const QString &path : std::as_const(outcomes->acknowledged))
        EXPECT_TRUE(path.startsWith(QStringLiteral("notes/before-"))) << path.toStdString();
    // Thirty acknowledged and ten refused account for the forty commits, so none was dropped
    // without an answer.
    EXPECT_EQ(outcomes->refusedCodes, QStringList(10, storecode::unavailable));
    // Reading the database through a separate server, after the cloud has stopped, shows that the
    // acknowledged notes reached the file and not just the cloud's memory.
    SqliteDocumentServer reopened(LocalCloud::documentStorePath(dir.path()));
    for (const QString &path : std::as_const(outcomes->acknowledged))
        EXPECT_TRUE(reopened.getDocuments({path}).at(0).has_value()) << path.toStdString();
}

TEST_F(LocalCloudTest, AStartThatFailsOnItsThreadThrowsHereAndLeavesNothingRunning)
{
    LocalCloud first(settings(), actions(), backEndTriggers());
    test::runTask(first.startAsync());
    LocalCloud::Settings clash = settings();
    clash.port = quint16(first.hostUrl().port());
    LocalCloud second(clash, actions(), backEndTriggers());
    // The clash arises on the second cloud's own thread, and the awaited task has to carry it over
    // to the test's thread.
    EXPECT_THROW(test::runTask(second.startAsync()), StateError);
    EXPECT_FALSE(second.isRunning());
    // A failed start must not hand out a server that callers could send commits to.
    EXPECT_FALSE(second.clientServer());
    test::runTask(first.stopAsync());
}

} // namespace
} // namespace parvelo::local_cloud_test
