/*
 * Joins an auth server and an action host by hand and calls them through the program's own clients
 * over loopback. The host checks tokens with the auth server's codec, and the client gets its
 * address from the host, which must therefore be listening first. One manual clock feeds the auth
 * server, the host and the client, so tests move time forward instead of waiting for a token to
 * expire.
 */
#include "backend/auth/auth_server.h"
#include "backend/host/back_end_host.h"
#include "platform/auth/rest_auth_client.h"
#include "services/api/secure_api.h"
#include "support/fixtures/local_cloud_support.h"

#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace parvelo::secure_action_over_loopback_test {
namespace {

using test::runTask;

class Echo
{
public:
    // Tells a call that reached the action from one that was stopped on the way.
    int calls = 0;

    QCoro::Task<ValueMap> whoAmI(ActionRequest request)
    {
        ++calls;
        co_return ValueMap {{QStringLiteral("uid"), request.caller.uid},
                            {QStringLiteral("asked"), request.payload[u"customerLogin"]}};
    }
};

/// The local auth server and back end on one loopback host, reached through the program's
/// own auth client and secure action client.
class SecureActionOverLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auth = std::make_unique<AuthServer>(test::quickAuthServerSettings(dir, &clock));

        ActionRegistry actions;
        actions.add(ActionEndpoint::SecurityApi, QStringLiteral("whoAmI"),
                    [this](ActionRequest r) { return echo.whoAmI(std::move(r)); });
        BackEndHost::Settings hostSettings;
        hostSettings.idTokens = &auth->idTokens();
        hostSettings.auth = auth.get();
        hostSettings.clock = &clock;
        host = std::make_unique<BackEndHost>(hostSettings, std::move(actions));
        ASSERT_TRUE(host->listen());

        client = test::authClientFor(host->baseUrl(), &clock);
        SecureApi::configure({host->baseUrl(), client.get(), nullptr});
    }

    void TearDown() override { SecureApi::configure({}); }

    // Members are destroyed from the last to the first: the client, then the host, then the auth
    // server the host points to, then the echo and the clock they use. Keep this order when adding
    // members.
    QTemporaryDir dir;
    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    Echo echo;
    std::unique_ptr<AuthServer> auth;
    std::unique_ptr<BackEndHost> host;
    std::unique_ptr<RestAuthClient> client;
};

TEST_F(SecureActionOverLoopback, TheSignedInUserReachesTheActionAsThemselves)
{
    const AuthUser user = runTask(client->createUserWithEmailAndPassword(
        QStringLiteral("owner@example.in"), QStringLiteral("owner pass 1")));
    const ValueMap data = runTask(
        SecureApi::call(QStringLiteral("whoAmI"), {{QStringLiteral("customerLogin"), false}}));
    EXPECT_EQ(data[u"uid"], Value(user.uid));
    EXPECT_EQ(data[u"asked"], Value(false));

    // Two hours later the cached token has expired; the client refreshes it on its own.
    clock.advance(2h);
    EXPECT_EQ(runTask(SecureApi::call(QStringLiteral("whoAmI"), {}))[u"uid"], Value(user.uid));
    // One call before the clock moved and one after it: renewing the token did not run the action
    // a second time.
    EXPECT_EQ(echo.calls, 2);
}

TEST_F(SecureActionOverLoopback, NobodySignedInSendsNothing)
{
    try {
        runTask(SecureApi::call(QStringLiteral("whoAmI"), {}));
        FAIL() << "the call should have failed";
    } catch (const SecureApiException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Your sign-in session changed. Please sign in again."));
        // The failure arises in the client, so there is no error reply to take a code from.
        EXPECT_EQ(e.code(), std::nullopt);
    }
    EXPECT_EQ(echo.calls, 0);
}

} // namespace
} // namespace parvelo::secure_action_over_loopback_test
