/*
 * Sends sign-ins to the auth server over real HTTP connections, several at once or one after
 * another, and checks how it answers under load, when closed, and when passwords are wrong. The
 * fixture puts its own handler in front of the server, which counts requests as they arrive and
 * records their paths as they are answered. sendTogether waits on that count, so a test can act
 * while the sign-ins are still being worked on. Each test calls restartWith first, as this is what
 * installs the counting handler.
 */
#include "support/fixtures/local_auth_fixture.h"

#include "platform/http/network_http_client.h"

#include "support/async/run_task.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo::auth_server_concurrency_test {
namespace {

using Json = nlohmann::json;
using test::runTask;
using test::startTask;
using test::waitUntil;

const QString kEmail = QStringLiteral("asha@example.in");
const QString kPassword = QStringLiteral("correct horse 7");
constexpr auto kSignInPath = "/identitytoolkit/v1/accounts:signInWithPassword";

/// Status and body of a reply, which is all a client can compare.
using Reply = std::pair<int, QByteArray>;

/// Posts over a connection of its own, so that requests sent together are in flight together.
QCoro::Task<Reply> postAlone(QUrl url, Json body)
{
    // The client lives in the coroutine's frame and so lasts until the reply is in. The URL and
    // body are taken by value for the same reason: the caller's temporaries may be gone while this
    // is suspended.
    NetworkHttpClient client;
    auto sending = client.postJson(std::move(url), {}, QByteArray::fromStdString(body.dump()), 60s);
    const HttpResult result = co_await sending;
    // An error status is still a reply and is returned; the throw is for a request that got no
    // answer at all.
    if (!result.isReply())
        throw std::runtime_error("no reply: " + result.failure.toStdString());
    co_return Reply {result.reply.status, result.reply.body};
}

// Empty when the body has no "error" member, so a successful sign-in can't match an expected error
// text. A body that isn't JSON makes the parse throw.
QByteArray errorMessage(const Reply &reply)
{
    const Json json = Json::parse(reply.second.toStdString());
    return json.contains("error")
        ? QByteArray::fromStdString(json["error"]["message"].get<std::string>())
        : QByteArray();
}

// Takes a copy because sorting reorders it, and needs at least one value. An even count gives the
// mean of the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4, mid is 2, and the result is (2 + 3) /
// 2.0 = 2.5.
double median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? double(values[mid]) : (values[mid - 1] + values[mid]) / 2.0;
}

/// The auth server behind a route that notes which requests came in and in what order they
/// were answered, and that can restart with other settings.
class AuthServerConcurrencyTest : public test::LocalAuthFixture
{
protected:
    void restartWith(const AuthServer::Settings &settings)
    {
        // The HTTP server goes first because its handler calls into auth, which the next line
        // replaces.
        http.reset();
        auth = std::make_unique<AuthServer>(settings);
        http = std::make_unique<HttpServer>(
            [this](HttpRequest request) { return noteAndRoute(std::move(request)); });
        ASSERT_TRUE(http->listen());
    }

    /// The default (real) Argon2id cost.
    AuthServer::Settings realCostSettings() const
    {
        // Starts from the fixture's settings and puts back just the two cost limits, so everything
        // else stays as in the other tests.
        AuthServer::Settings settings = serverSettings();
        const AuthServer::Settings defaults;
        settings.passwordHashOpsLimit = defaults.passwordHashOpsLimit;
        settings.passwordHashMemLimit = defaults.passwordHashMemLimit;
        return settings;
    }

    QCoro::Task<HttpResponse> noteAndRoute(HttpRequest request)
    {
        // Counted on arrival, before any work is done, which is what lets sendTogether see
        // requests that have no answer yet.
        ++received;
        // Copied now because the request is moved away on the next line.
        const QByteArray label = request.path();
        auto answering = auth->handle(std::move(request));
        HttpResponse response = co_await answering;
        // Reached once the answer is ready, so the list is in order of completion, not of arrival.
        answered.push_back(label);
        co_return response;
    }

    // Waits for the reply, so calls made through this follow one another. Use sendTogether for
    // requests that must overlap.
    Reply post(const char *path, const Json &body)
    {
        return runTask(postAlone(url(QString::fromLatin1(path)), body));
    }

    Reply signIn(const QString &email, const QString &password)
    {
        return post(kSignInPath,
                    {{"email", email.toStdString()}, {"password", password.toStdString()}});
    }

    void createAccount()
    {
        ASSERT_EQ(post("/identitytoolkit/v1/accounts:signUp",
                       {{"email", kEmail.toStdString()}, {"password", kPassword.toStdString()}})
                      .first,
                  200);
    }

    /// Sends the sign-ins all at once and waits until the server has them all in hand.
    std::vector<std::shared_ptr<TaskProbe<Reply>>>
    sendTogether(const std::vector<QString> &passwords)
    {
        // The counter also holds earlier requests, such as the sign-up in createAccount, so the
        // wait is for an increase and not for a total.
        const int before = received;
        std::vector<std::shared_ptr<TaskProbe<Reply>>> probes;
        for (const QString &password : passwords) {
            // startTask returns without waiting for the reply, so the loop gets every request
            // under way before the wait below.
            probes.push_back(startTask(postAlone(
                url(QString::fromLatin1(kSignInPath)),
                {{"email", kEmail.toStdString()}, {"password", password.toStdString()}})));
        }
        EXPECT_TRUE(waitUntil([&] { return received == before + int(passwords.size()); }, 30s));
        return probes;
    }

    static bool allDone(const std::vector<std::shared_ptr<TaskProbe<Reply>>> &probes)
    {
        return std::all_of(probes.begin(), probes.end(), [](const auto &p) { return p->done(); });
    }

    // Not reset between steps of a test; compare it with an earlier value.
    int received = 0;
    std::vector<QByteArray> answered;
};

TEST_F(AuthServerConcurrencyTest, SignInsBeingHashedDoNotHoldUpAnotherRequest)
{
    // The full hashing cost keeps the sign-ins busy long enough for the lookup to be sent while
    // they are still being hashed.
    restartWith(realCostSettings());
    createAccount();
    // Drops the sign-up's entry, so that the list ends up with the ten sign-ins and the one
    // lookup.
    answered.clear();

    const auto signIns = sendTogether(std::vector<QString>(10, kPassword));
    const Reply other = post("/identitytoolkit/v1/accounts:lookup", {{"idToken", "not-a-token"}});
    EXPECT_EQ(errorMessage(other), "INVALID_ID_TOKEN");
    ASSERT_TRUE(waitUntil([&] { return allDone(signIns); }, 60s));
    for (const auto &signIn : signIns)
        EXPECT_EQ(signIn->result().first, 200) << signIn->result().second.toStdString();

    ASSERT_EQ(answered.size(), 11u);
    // The lookup was sent after the sign-ins, so if hashing blocked the server it would be
    // answered last. It needn't be first, since some sign-ins may finish before it.
    EXPECT_NE(answered.back(), "/identitytoolkit/v1/accounts:lookup")
        << "the other request waited for every sign-in";
}

TEST_F(AuthServerConcurrencyTest, AServerClosedWithSignInsInFlightEndsThemCleanly)
{
    restartWith(realCostSettings());
    createAccount();
    // The results of these are not read later: a sign-in cut off by the shutdown may end in the
    // exception from postAlone instead of a reply.
    const auto signIns = sendTogether(std::vector<QString>(6, kPassword));
    // The handler calls into auth, so the HTTP server is closed before the auth server is
    // destroyed.
    http.reset();
    auth.reset();
    // The suspended requests resume after the server has gone and must not touch it.
    EXPECT_TRUE(waitUntil([&] { return allDone(signIns); }, 30s));
    settle();
}

TEST_F(AuthServerConcurrencyTest, AnUnknownAddressTakesAsLongAsAWrongPassword)
{
    AuthServer::Settings settings = serverSettings();
    // A hash that clearly outweighs a loopback round trip, without the lockout in the way.
    settings.passwordHashOpsLimit = 2;
    settings.passwordHashMemLimit = 16ull * 1024 * 1024;
    // Each address fails ten times here. With the usual settings the fifth failure already gets
    // the lockout reply, and the timings would no longer compare two password checks.
    settings.maxFailedSignIns = 1000;
    restartWith(settings);
    createAccount();

    std::vector<qint64> unknown;
    std::vector<qint64> wrong;
    QElapsedTimer timer;
    // Interleaved, so that the machine's load falls on both alike.
    for (int i = 0; i < 10; ++i) {
        timer.start();
        EXPECT_EQ(errorMessage(signIn(QStringLiteral("nobody@example.in"), kPassword)),
                  "INVALID_LOGIN_CREDENTIALS");
        unknown.push_back(timer.nsecsElapsed());
        timer.start();
        EXPECT_EQ(errorMessage(signIn(kEmail, QStringLiteral("wrong horse"))),
                  "INVALID_LOGIN_CREDENTIALS");
        wrong.push_back(timer.nsecsElapsed());
    }
    // The median keeps one slow round trip out of ten from deciding the result.
    const double unknownMedian = median(unknown);
    const double wrongMedian = median(wrong);
    // Checks both directions at once: the slower may take at most twice as long as the faster. 30
    // ms against 50 ms passes, 20 ms against 50 ms fails.
    EXPECT_LE(std::max(unknownMedian, wrongMedian), 2 * std::min(unknownMedian, wrongMedian))
        << "unknown " << unknownMedian / 1e6 << " ms, wrong password " << wrongMedian / 1e6
        << " ms";
}

TEST_F(AuthServerConcurrencyTest, ARealAndAnUnknownAddressGetTheSameRepliesUpToTheLockout)
{
    restartWith(serverSettings());
    createAccount();
    for (int attempt = 1; attempt <= 7; ++attempt) {
        const Reply real = signIn(kEmail, QStringLiteral("wrong horse"));
        const Reply unknown
            = signIn(QStringLiteral("nobody@example.in"), QStringLiteral("wrong horse"));
        // Compares status and whole body, so any difference that would tell a registered address
        // from an unregistered one fails here.
        EXPECT_EQ(unknown, real) << "try " << attempt;
        // The fifth failure itself gets the lockout reply: tries 1 to 4 are told the credentials
        // are invalid, tries 5 to 7 that there were too many.
        EXPECT_EQ(errorMessage(real),
                  attempt < 5 ? "INVALID_LOGIN_CREDENTIALS" : "TOO_MANY_ATTEMPTS_TRY_LATER")
            << "try " << attempt;
    }
}

TEST_F(AuthServerConcurrencyTest, FailuresAtAnUnknownAddressSurviveARestart)
{
    restartWith(serverSettings());
    // Four failures, one short of the lockout, so the next one shows whether the count was kept.
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_EQ(errorMessage(signIn(QStringLiteral("nobody@example.in"), kPassword)),
                  "INVALID_LOGIN_CREDENTIALS");
    restartWith(serverSettings());
    // Fifth failure at the same address, written with capitals and a trailing space. Had the count
    // been held in memory or under the raw text, this would be a first failure.
    EXPECT_EQ(errorMessage(signIn(QStringLiteral("Nobody@Example.in "), kPassword)),
              "TOO_MANY_ATTEMPTS_TRY_LATER")
        << "counted on the normalised address, in the account database";
    // Another unknown address still starts from zero, so the lockout belongs to the address and
    // not to the server.
    EXPECT_EQ(errorMessage(signIn(QStringLiteral("other@example.in"), kPassword)),
              "INVALID_LOGIN_CREDENTIALS");
}

TEST_F(AuthServerConcurrencyTest, ASignInClearsTheFailuresAtItsAddress)
{
    restartWith(serverSettings());
    createAccount();
    // Eight failures in all, four per round. If the sign-in ending round 0 did not clear the
    // count, the first wrong password of round 1 would be the fifth and get the lockout reply.
    for (int round = 0; round < 2; ++round) {
        for (int attempt = 1; attempt <= 4; ++attempt)
            EXPECT_EQ(errorMessage(signIn(kEmail, QStringLiteral("wrong horse"))),
                      "INVALID_LOGIN_CREDENTIALS");
        EXPECT_EQ(signIn(kEmail, kPassword).first, 200) << "round " << round;
    }
}

TEST_F(AuthServerConcurrencyTest, WrongPasswordsSentTogetherGainNoExtraGuesses)
{
    restartWith(serverSettings());
    createAccount();
    std::vector<QString> passwords;
    for (int i = 0; i < 10; ++i)
        passwords.push_back(QStringLiteral("guess %1").arg(i));
    // All ten pass the lock check before any has been counted.
    const auto tries = sendTogether(passwords);
    ASSERT_TRUE(waitUntil([&] { return allDone(tries); }, 30s));

    int wrong = 0;
    int locked = 0;
    for (const auto &attempt : tries) {
        const QByteArray message = errorMessage(attempt->result());
        // Adds 1 when the text matches and 0 otherwise.
        wrong += message == "INVALID_LOGIN_CREDENTIALS";
        locked += message == "TOO_MANY_ATTEMPTS_TRY_LATER";
    }
    // Same limit as for tries made one by one: four learn that their guess was wrong, and the
    // other six get the lockout reply even though they were let in before the lock existed.
    EXPECT_EQ(wrong, 4);
    EXPECT_EQ(locked, 6);
    // The lock holds against the right password too.
    EXPECT_EQ(errorMessage(signIn(kEmail, kPassword)), "TOO_MANY_ATTEMPTS_TRY_LATER");
}

} // namespace
} // namespace parvelo::auth_server_concurrency_test
