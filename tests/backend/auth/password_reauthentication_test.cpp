/*
 * Checks that giving the email and password again on a signed-in client renews the authentication
 * time of the running session, and that a refused attempt leaves user and time alone. Each test
 * signs up through a client, moves the fixture's clock by hand, and compares the ID token result
 * taken before the attempt with one taken after it. Without the clock step the two times could be
 * equal whatever the client did.
 */
#include "support/fixtures/local_auth_fixture.h"

#include "platform/auth/auth_exception.h"

#include "support/async/run_task.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::password_reauthentication_test {
namespace {

using test::runTask;
using test::waitUntil;

const QString kEmail = u"asha@example.in"_s;
const QString kPassword = u"correct horse 7"_s;

class PasswordReauthenticationTest : public test::LocalAuthFixture
{
protected:
    // Gives the code of the AuthException the task ends with, or a null string if it succeeds, so
    // an unexpected success fails the comparison. Other exception types pass through and fail the
    // test.
    template<typename T>
    static QString failureCode(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const AuthException &e) {
            return e.code();
        }
        return {};
    }
};

TEST_F(PasswordReauthenticationTest, RenewsTheAuthenticationTimeOfTheSameSession)
{
    auto client = makeClient();
    const AuthUser user = runTask(client->createUserWithEmailAndPassword(kEmail, kPassword));
    const IdTokenResult before = runTask(client->getIdTokenResult());
    int authStateEvents = 0;
    int tokenEvents = 0;
    const Subscription states = client->authStateChanges([&](const auto &) { ++authStateEvents; });
    const Subscription tokens = client->idTokenChanges([&](const auto &) { ++tokenEvents; });
    // Both listeners report once for the present state. Waiting for that here means the second
    // token event below can be put down to the reauthentication.
    ASSERT_TRUE(waitUntil([&] { return authStateEvents == 1 && tokenEvents == 1; }));

    clock.advance(10min);
    runTask(
        client->reauthenticateWithCredential(AuthCredential::emailAndPassword(kEmail, kPassword)));
    const IdTokenResult after = runTask(client->getIdTokenResult());
    EXPECT_EQ(client->currentUser(), user);
    EXPECT_NE(after.token, before.token);
    EXPECT_EQ(after.authTime, before.authTime + 10min);
    EXPECT_TRUE(waitUntil([&] { return tokenEvents == 2; }));
    // An event that must not come cannot be waited for, so the count is read after settling.
    settle();
    EXPECT_EQ(authStateEvents, 1) << "the same user stays signed in";
}

TEST_F(PasswordReauthenticationTest, FailuresLeaveTheSessionAsItWas)
{
    auto client = makeClient();
    // Created first, because the later sign-up on the same client is the one that stays current.
    const AuthUser other
        = runTask(client->createUserWithEmailAndPassword(u"other@example.in"_s, kPassword));
    const AuthUser user = runTask(client->createUserWithEmailAndPassword(kEmail, kPassword));
    const IdTokenResult before = runTask(client->getIdTokenResult());
    clock.advance(1min);

    EXPECT_EQ(failureCode(client->reauthenticateWithCredential(
                  AuthCredential::emailAndPassword(kEmail, u"wrong"_s))),
              u"invalid-credential"_s);
    EXPECT_EQ(failureCode(client->reauthenticateWithCredential(
                  AuthCredential::emailAndPassword(u"other@example.in"_s, kPassword))),
              u"user-mismatch"_s);
    EXPECT_EQ(client->currentUser(), user);
    EXPECT_NE(client->currentUid(), other.uid);
    // The clock has moved a minute since `before`, so a renewed time would show.
    EXPECT_EQ(runTask(client->getIdTokenResult()).authTime, before.authTime);

    runTask(client->signOut());
    // The credential is the right one; what fails it is having no user to compare it with.
    EXPECT_EQ(failureCode(client->reauthenticateWithCredential(
                  AuthCredential::emailAndPassword(kEmail, kPassword))),
              u"no-current-user"_s);
    EXPECT_EQ(client->currentUser(), std::nullopt);
}

} // namespace
} // namespace parvelo::password_reauthentication_test
