#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "services/api/secure_api.h"
#include "support/local_cloud_support.h"

#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo {
namespace {

using test::runTask;

QCoro::Task<ValueMap> echoCaller(ActionRequest request)
{
    co_return ValueMap {{QStringLiteral("uid"), request.caller.uid}};
}

class LocalCloudTest : public ::testing::Test
{
protected:
    LocalCloud::Settings settings() const { return test::quickCloudSettings(dir.path()); }

    static ActionRegistry actions()
    {
        ActionRegistry registry;
        registry.add(ActionEndpoint::SecurityApi, QStringLiteral("echoCaller"),
                     [](ActionRequest r) { return echoCaller(std::move(r)); });
        return registry;
    }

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
    EXPECT_EQ(cloud.auth()->idTokens().verify(token.toUtf8(), SystemClock().now()).check,
              IdTokenCodec::Check::Valid);
    auto again = test::authClientFor(cloud);
    EXPECT_EQ(runTask(again->signInWithEmailAndPassword(QStringLiteral("clinic@example.in"),
                                                        QStringLiteral("clinic pass 1")))
                  .uid,
              user.uid);
}

TEST_F(LocalCloudTest, ATakenPortIsAStateError)
{
    LocalCloud first(settings(), actions(), backEndTriggers());
    first.start();
    LocalCloud::Settings clash = settings();
    clash.port = quint16(first.hostUrl().port());
    LocalCloud second(clash, actions(), backEndTriggers());
    EXPECT_THROW(second.start(), StateError);
    EXPECT_FALSE(second.isRunning());
}

} // namespace
} // namespace parvelo
