/*
 * Starts a real auth server behind a loopback HTTP server for each test and hands out REST clients
 * aimed at it. SetUp runs startServer, which wires route as the HTTP handler; a request then
 * passes through route to the AuthServer and its response goes back the same way. Server and
 * clients share the fixture's clock, so moving it moves time on both sides.
 */
#pragma once

#include "backend/auth/auth_server.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/http/http_server.h"

#include "support/manual_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace parvelo::test {

/// The local auth server on a loopback port with a clock the test moves, and a client for
/// it. Password hashing runs at the lowest cost so that tests stay fast.
class LocalAuthFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        startServer();
    }

    AuthServer::Settings serverSettings() const
    {
        AuthServer::Settings settings;
        settings.databasePath = dir.filePath(QStringLiteral("auth/accounts.sqlite"));
        settings.signingKeyPath = dir.filePath(QStringLiteral("auth/signing_key"));
        settings.issuer = QStringLiteral("parvelo-local");
        settings.audience = QStringLiteral("parvelo-test");
        settings.passwordHashOpsLimit = 1;
        settings.passwordHashMemLimit = 8192;
        settings.actionUrl = QUrl(QStringLiteral("http://127.0.0.1/auth/action"));
        settings.clock = &clock;
        return settings;
    }

    void startServer()
    {
        // The old HTTP server goes first, because its handler reaches through this into auth,
        // which the next line replaces.
        http.reset();
        auth = std::make_unique<AuthServer>(serverSettings());
        http = std::make_unique<HttpServer>(
            [this](HttpRequest request) { return route(std::move(request)); });
        ASSERT_TRUE(http->listen());
    }

    QCoro::Task<HttpResponse> route(HttpRequest request)
    {
        // The task is kept in a named local so that it lives in the coroutine frame until the
        // response is ready.
        auto answering = auth->handle(std::move(request));
        co_return co_await answering;
    }

    QUrl url(const QString &path) const
    {
        QUrl u = http->baseUrl();
        u.setPath(path);
        return u;
    }

    std::unique_ptr<RestAuthClient> makeClient()
    {
        // Needs a started server, since url() reads http->baseUrl(). The addresses are fixed here,
        // so a client made before another startServer call keeps the earlier one.
        RestAuthClient::Settings settings;
        settings.identityToolkitUrl = url(QStringLiteral("/identitytoolkit/v1"));
        settings.secureTokenUrl = url(QStringLiteral("/securetoken/v1"));
        settings.clock = &clock;
        return std::make_unique<RestAuthClient>(settings);
    }

    QTemporaryDir dir;
    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    std::unique_ptr<AuthServer> auth;
    std::unique_ptr<HttpServer> http;
};

} // namespace parvelo::test
