/*
 * Drives the account linking service through a real client against an auth server on loopback, so
 * that the requests it causes can be counted and put in order. The fixture wraps the server's
 * routing in a handler that writes down each request, then signs up one owner. The tests change
 * the account on the server's side through `auth`, call the service, and compare `received` with
 * the requests they expect. The handler and the tests share `received`, so a test clears it just
 * before the step it measures.
 */
#include "services/accounts/account_linking_service.h"

#include "platform/auth/auth_exception.h"
#include "support/async/run_task.h"
#include "support/fixtures/local_auth_fixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::account_linking_over_loopback_test {
namespace {

const QString kPassword = u"owner pass 1"_s;

// Drops the user a refresh returns, so that it fits helpers that take a task without a value. The
// task is taken by value and lives in this coroutine's frame until it ends; an exception it ends
// with passes through the co_await unchanged.
QCoro::Task<> withoutUser(QCoro::Task<AuthUser> task)
{
    co_await task;
}

/// The code of the AuthException that `task` ends with; empty when it succeeds.
QString failureCode(QCoro::Task<> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const AuthException &e) {
        // Only an AuthException is turned into a code. Any other exception leaves this function
        // and fails the test.
        return e.code();
    }
    return {};
}

/// The local auth server on loopback, with every request it receives named by its last path
/// segment ("accounts:lookup", "token"), and the program's client signed up as an owner.
class AccountLinkingOverLoopback : public test::LocalAuthFixture
{
protected:
    void SetUp() override
    {
        LocalAuthFixture::SetUp();
        // Destroys the base fixture's server before the recording one is built; a plain assignment
        // would build the new one while the old one still existed.
        http.reset();
        http = std::make_unique<HttpServer>([this](HttpRequest request) {
            const QByteArray path = request.path();
            // The name is taken before the request is moved into route(). A path ending in
            // "/accounts:lookup" gives "accounts:lookup"; without a slash lastIndexOf returns -1,
            // so mid(0) keeps the whole path.
            received.append(QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1)));
            return route(std::move(request));
        });
        ASSERT_TRUE(http->listen());
        client = makeClient();
        uid = test::runTask(
                  client->createUserWithEmailAndPassword(u"owner@example.in"_s, kPassword))
                  .uid;
        // Signing up has sent requests of its own; each test starts with an empty list.
        received.clear();
    }

    void TearDown() override
    {
        // The client goes first, while the server and `received` still exist, so that a request
        // still under way during settle() finds the list its handler writes to.
        client.reset();
        settle();
    }

    std::unique_ptr<RestAuthClient> client;
    QString uid;
    QStringList received;
};

TEST_F(AccountLinkingOverLoopback, RequireUserAnswersOnlyForTheExpectedUid)
{
    const AccountLinkingService service(*client);
    EXPECT_EQ(service.requireUser(uid).email, std::optional<QString>(u"owner@example.in"_s));

    // Returns true when the call throws an AuthException and false when it returns normally. A
    // wrong code or text is reported by the EXPECT lines even though the result is still true.
    const auto mismatch = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const AuthException &e) {
            EXPECT_EQ(e.code(), u"user-mismatch"_s);
            EXPECT_EQ(e.message(), u"Your session changed. Close this screen and sign in again."_s);
            return true;
        }
        return false;
    };
    EXPECT_TRUE(mismatch([&] { service.requireUser(u"someone-else"_s); }));
    // The uid that was accepted above is refused once nobody is signed in: having no user counts
    // as a mismatch too.
    test::runTask(client->signOut());
    EXPECT_TRUE(mismatch([&] { service.requireUser(uid); }));
    EXPECT_TRUE(received.isEmpty()) << "the check asks nobody";
}

TEST_F(AccountLinkingOverLoopback, RefreshReadsTheAccountAgainAndThenRefreshesTheToken)
{
    // The address was verified and a number confirmed elsewhere since this client signed in.
    auth->accounts().setEmailVerified(uid, true);
    ASSERT_TRUE(auth->accounts().setPhoneNumber(uid, u"+919812345678"_s));
    ASSERT_FALSE(client->currentUser()->emailVerified);
    // The token held before the refresh is the baseline for the last check. It is fetched before
    // the list is cleared, so a request it may need is not counted.
    const QString tokenBefore = test::runTask(client->getIdToken(false));
    received.clear();

    const AuthUser refreshed = test::runTask(AccountLinkingService(*client).refresh(uid));
    EXPECT_TRUE(refreshed.emailVerified);
    EXPECT_EQ(refreshed.phoneNumber, std::optional<QString>(u"+919812345678"_s));
    // The refresh must also replace the user the client holds, not just return a newer copy.
    EXPECT_EQ(client->currentUser(), refreshed);
    EXPECT_EQ(received, QStringList({u"accounts:lookup"_s, u"token"_s}));
    EXPECT_NE(test::runTask(client->getIdToken(false)), tokenBefore) << "a forced refresh";
}

TEST_F(AccountLinkingOverLoopback, AVerificationMailGoesOnlyToAnUnverifiedAddress)
{
    const AccountLinkingService service(*client);
    const size_t mailsBefore = auth->accounts().mails().size();
    test::runTask(service.sendVerification(uid));
    EXPECT_EQ(received, QStringList({u"accounts:sendOobCode"_s}));
    ASSERT_EQ(auth->accounts().mails().size(), mailsBefore + 1);
    EXPECT_EQ(auth->accounts().mails().back().to, u"owner@example.in"_s);

    // This changes the account on the server alone. The client learns of it through the refresh
    // below, after which sendVerification succeeds without sending a request.
    auth->accounts().setEmailVerified(uid, true);
    test::runTask(service.refresh(uid));
    received.clear();
    test::runTask(service.sendVerification(uid));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(auth->accounts().mails().size(), mailsBefore + 1);
}

TEST_F(AccountLinkingOverLoopback, ASignOutWhileACallWaitsEndsInUserMismatchWithNoFurtherCall)
{
    const struct
    {
        const char *name;
        std::function<QCoro::Task<>(const AccountLinkingService &)> start;
        /// The one request that was on its way when the user signed out.
        QString inFlight;
    } cases[] = {
        {"refresh", [this](const AccountLinkingService &s) { return withoutUser(s.refresh(uid)); },
         u"accounts:lookup"_s},
        {"sendVerification",
         [this](const AccountLinkingService &s) { return s.sendVerification(uid); },
         u"accounts:sendOobCode"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row ends signed out, so the owner signs in again before the next one.
        test::runTask(client->signInWithEmailAndPassword(u"owner@example.in"_s, kPassword));
        test::runTask(client->getIdToken(false));
        received.clear();
        const AccountLinkingService service(*client);
        // The call is started but not awaited, which lets the sign-out overtake its first request.
        // `service` is declared before `probe` and so outlives the coroutine that was given a
        // reference to it.
        const auto probe = test::startTask(c.start(service));
        test::runTask(client->signOut());
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        try {
            probe->result();
            ADD_FAILURE() << "the call ended as if nothing had changed";
        } catch (const AuthException &e) {
            EXPECT_EQ(e.code(), u"user-mismatch"_s);
        }
        // Gives a late request time to arrive before the list is compared. A refresh that carried
        // on after the sign-out would add "token" behind "accounts:lookup".
        settle();
        EXPECT_EQ(received, QStringList({c.inFlight}));
    }
}

TEST_F(AccountLinkingOverLoopback, AnAccountDisabledMeanwhileIsToldAsAnEndedSession)
{
    auth->accounts().setDisabled(uid, true);
    // The temporary service lives until the end of this full expression, and failureCode runs the
    // task to its end within it. Storing the task and running it later would leave it with a
    // destroyed service.
    const QString code = failureCode(withoutUser(AccountLinkingService(*client).refresh(uid)));
    EXPECT_EQ(code, u"user-disabled"_s);
    // The exception is rebuilt with an empty message, so the sentence can come only from the code.
    EXPECT_EQ(
        AccountLinkingService::message(std::make_exception_ptr(AuthException(code, QString()))),
        u"Your session is no longer valid. Sign in again before changing login details."_s);
    EXPECT_FALSE(client->currentUser()) << "the client ended the session";
}

} // namespace
} // namespace parvelo::account_linking_over_loopback_test
