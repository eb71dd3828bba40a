/*
 * Runs RestAuthClient against a local auth server and checks both ends: the users, tokens and
 * error codes a caller gets, and what the server stores, mails and signs. Tests sign up through a
 * client, change something through it or directly in auth->accounts(), then look at the outcome.
 * runTask drives a call to its end, while listener events come later and need waitUntil. Lockouts,
 * link expiry and token renewal are reached by advancing the fixture's clock. A client learns of a
 * change on the server only with a later request, so reload or a forced token refresh has to come
 * before its state is checked.
 */
#include "support/fixtures/local_auth_fixture.h"

#include "platform/auth/auth_exception.h"
#include "platform/http/network_http_client.h"

#include "support/async/run_task.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace parvelo::local_auth_test {
namespace {

using test::runTask;
using test::waitUntil;

const QString kEmail = QStringLiteral("asha@example.in");
const QString kPassword = QStringLiteral("correct horse 7");

class LocalAuthTest : public test::LocalAuthFixture
{
protected:
    /// The code of the AuthException that `task` fails with; empty when it succeeds.
    template<typename T>
    static QString failureCode(QCoro::Task<T> task)
    {
        // Only AuthException becomes a code; an exception of another type passes through and fails
        // the test.
        try {
            runTask(std::move(task));
        } catch (const AuthException &e) {
            return e.code();
        }
        return {};
    }

    // Each address gets the same kPassword, so a test can sign in again without keeping track of
    // passwords.
    AuthUser signUp(RestAuthClient &client, const QString &email = kEmail)
    {
        return runTask(client.createUserWithEmailAndPassword(email, kPassword));
    }

    /// POSTs JSON straight to the auth server; the reply's error message or "".
    QString postRaw(const QString &path, const nlohmann::json &body)
    {
        // A separate plain client bypasses RestAuthClient, so tests see the server's own messages,
        // such as INVALID_OOB_CODE, and not the client's codes.
        NetworkHttpClient raw;
        const HttpResult result
            = runTask(raw.postJson(url(path), {}, QByteArray::fromStdString(body.dump()), 10s));
        EXPECT_TRUE(result.isReply());
        const auto reply = nlohmann::json::parse(result.reply.body.toStdString());
        return reply.contains("error")
            ? QString::fromStdString(reply["error"]["message"].get<std::string>())
            : QString();
    }

    /// The action code of the newest outbox mail.
    QString newestCode()
    {
        // The newest mail is at the back, so a test must read its code before it causes another
        // mail.
        const auto mails = auth->accounts().mails();
        if (mails.empty())
            return {};
        return QUrlQuery(QUrl(mails.back().link)).queryItemValue(QStringLiteral("oobCode"));
    }
};

TEST_F(LocalAuthTest, SignUpGivesATwentyEightCharacterUidAndSignsIn)
{
    auto client = makeClient();
    std::vector<std::optional<AuthUser>> states;
    // The callback writes to states by reference, so states is declared first and outlives the
    // subscription.
    const Subscription subscription
        = client->authStateChanges([&](const auto &user) { states.push_back(user); });
    EXPECT_TRUE(states.empty()) << "never delivered inside the registering call";

    const AuthUser user = signUp(*client);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{28}$")).match(user.uid).hasMatch());
    EXPECT_EQ(user.email, kEmail);
    EXPECT_FALSE(user.emailVerified);
    EXPECT_EQ(user.phoneNumber, std::nullopt);
    EXPECT_TRUE(user.hasProvider(u"password"));
    EXPECT_EQ(client->currentUid(), user.uid);

    // Two events are due: the state at registration, which was nobody, and then the sign-up. The
    // first is still reported although the sign-up was over before anyone waited for it.
    ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states[0], std::nullopt);
    EXPECT_EQ(states[1], user);

    runTask(client->signOut());
    EXPECT_EQ(client->currentUser(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return states.size() == 3; }));
    EXPECT_EQ(states[2], std::nullopt);
    EXPECT_EQ(failureCode(client->getIdToken()), QStringLiteral("no-current-user"));

    // A second client has no session of its own, so the matching uid comes from the server. The
    // leading space and the capitals must not matter.
    auto second = makeClient();
    EXPECT_EQ(
        runTask(second->signInWithEmailAndPassword(QStringLiteral(" ASHA@example.in"), kPassword))
            .uid,
        user.uid);
}

TEST_F(LocalAuthTest, ACancelledSubscriptionGetsNothingMore)
{
    auto client = makeClient();
    int calls = 0;
    Subscription subscription = client->userChanges([&](const auto &) { ++calls; });
    subscription.cancel();
    // The sign-up is the change that the cancelled listener would have heard.
    signUp(*client);
    // Waiting for a live listener shows that events were delivered in the meantime; without it,
    // zero calls might only mean that it was too early.
    int witness = 0;
    const Subscription other = client->userChanges([&](const auto &) { ++witness; });
    ASSERT_TRUE(waitUntil([&] { return witness == 1; }));
    EXPECT_EQ(calls, 0);
}

struct CodeCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char *name;
    QString email;
    QString password;
    bool signUp; ///< else sign in against the account made in the test
    QString code;
};

// Adds only the parameter; sign-up and failureCode come from LocalAuthTest.
class LocalAuthCodes : public LocalAuthTest, public ::testing::WithParamInterface<CodeCase>
{ };

TEST_P(LocalAuthCodes, RefusesWithTheCode)
{
    // The wrong-password and email-in-use rows need this account. It is made on a separate client,
    // so the one under test starts signed out and must still be so after the refusal.
    signUp(*makeClient());
    auto client = makeClient();
    const CodeCase &c = GetParam();
    const QString code = c.signUp
        ? failureCode(client->createUserWithEmailAndPassword(c.email, c.password))
        : failureCode(client->signInWithEmailAndPassword(c.email, c.password));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(client->currentUser(), std::nullopt);
}

// The weak password has five characters, one below the minimum of six. The address in use is
// spelled with capitals, so the clash must be found regardless of case.
INSTANTIATE_TEST_SUITE_P(
    Codes, LocalAuthCodes,
    ::testing::Values(
        // An unknown address and a wrong password answer alike, so sign-in cannot be used
        // to find out who has an account.
        CodeCase {"WrongPassword", kEmail, QStringLiteral("wrong horse"), false,
                  QStringLiteral("invalid-credential")},
        CodeCase {"UnknownUser", QStringLiteral("nobody@example.in"), kPassword, false,
                  QStringLiteral("invalid-credential")},
        CodeCase {"WeakPassword", QStringLiteral("new@example.in"), QStringLiteral("12345"), true,
                  QStringLiteral("weak-password")},
        CodeCase {"EmailInUse", QStringLiteral("Asha@Example.in"), kPassword, true,
                  QStringLiteral("email-already-in-use")},
        CodeCase {"BadEmail", QStringLiteral("asha.example.in"), kPassword, true,
                  QStringLiteral("invalid-email")},
        CodeCase {"NoPassword", kEmail, QString(), false, QStringLiteral("missing-password")}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(LocalAuthTest, AnUnreachableServiceIsANetworkFailure)
{
    auto client = makeClient();
    // Comes after makeClient, so the client is complete and has an address to call, but nothing
    // answers there any more.
    http.reset();
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("network-request-failed"));
}

TEST_F(LocalAuthTest, RepeatedWrongPasswordsLockTheAccountForAWhile)
{
    signUp(*makeClient());
    auto client = makeClient();
    const auto wrong = [&] {
        return failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("nope!!")));
    };
    // Attempts one to four look like ordinary wrong passwords; the fifth is the one that already
    // gets the lock's answer.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(wrong(), QStringLiteral("invalid-credential")) << i;
    EXPECT_EQ(wrong(), QStringLiteral("too-many-requests"));
    // While locked even the right password is refused, so guessing gains nothing.
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("too-many-requests"));
    // Fourteen minutes after the lock the right password is still refused; two more make sixteen
    // and it works. The lock thus ends between those points, and the refused attempts meanwhile do
    // not push it past the sixteenth minute.
    clock.advance(14min);
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("too-many-requests"));
    clock.advance(2min);
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QString());
}

TEST_F(LocalAuthTest, FailuresSpreadOverTimeDoNotLock)
{
    signUp(*makeClient());
    auto client = makeClient();
    // Each round stops at four failures, one short of the lock. There are twelve in total, so the
    // test passes only if those from earlier rounds no longer count.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(
                failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("x!x!x!"))),
                QStringLiteral("invalid-credential"));
        }
        // Longer than the window in which failures add up; with a much shorter step, the first
        // failure of the next round would be the fifth.
        clock.advance(16min);
    }
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QString());
}

TEST_F(LocalAuthTest, ThePasswordIsStoredOnlyAsAnArgon2idHash)
{
    auto client = makeClient();
    signUp(*client);
    runTask(client->signOut());
    auth.reset(); // flush and close the database
    http.reset();

    QByteArray everything;
    // SQLite may hold recent writes in the -wal file next to the database, so the side files are
    // searched too. One that does not exist is skipped.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile file(dir.filePath(QStringLiteral("auth/accounts.sqlite") + suffix));
        if (file.open(QIODevice::ReadOnly))
            everything += file.readAll();
    }
    // Guards the checks that follow: with nothing read, the password would be missing for the
    // wrong reason.
    ASSERT_FALSE(everything.isEmpty());
    EXPECT_FALSE(everything.contains(kPassword.toUtf8()));
    // Base64 would hide the plain bytes from the check above while still giving the password away.
    EXPECT_FALSE(everything.contains(kPassword.toUtf8().toBase64()));
    EXPECT_TRUE(everything.contains("$argon2id$"));
}

TEST_F(LocalAuthTest, TheSigningKeyIsReadableOnlyByItsOwnerAndSurvivesARestart)
{
    // stat names both a type and a function, so the struct keyword is needed to declare the
    // variable.
    struct stat info
    { };
    ASSERT_EQ(
        ::stat(dir.filePath(QStringLiteral("auth/signing_key")).toLocal8Bit().constData(), &info),
        0);
    // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto client = makeClient();
    signUp(*client);
    const QString token = runTask(client->getIdToken());
    // The new server must load the stored key; if it made another one, the token signed before the
    // restart would no longer verify.
    startServer();
    EXPECT_EQ(auth->idTokens().verify(token.toUtf8(), clock.now()).check,
              IdTokenCodec::Check::Valid);
}

TEST_F(LocalAuthTest, TheIdTokenCarriesTheClaimsAndIsCachedUntilNearExpiry)
{
    auto client = makeClient();
    const AuthUser user = signUp(*client);
    const qint64 signedInAt = clock.now().msecs() / 1000;
    int tokenEvents = 0;
    const Subscription subscription = client->idTokenChanges([&](const auto &) { ++tokenEvents; });
    // Takes in the event for the present state first, so that the later count of three means this
    // one, the renewal and the forced refresh.
    ASSERT_TRUE(waitUntil([&] { return tokenEvents == 1; }));

    const IdTokenResult first = runTask(client->getIdTokenResult());
    EXPECT_EQ(first.claims[u"sub"], Value(user.uid));
    EXPECT_EQ(first.claims[u"email"], Value(kEmail));
    EXPECT_EQ(first.claims[u"email_verified"], Value(false));
    EXPECT_EQ(first.claims[u"iss"], Value(QStringLiteral("parvelo-local")));
    EXPECT_EQ(first.claims[u"aud"], Value(QStringLiteral("parvelo-test")));
    // An account without a number has no such claim at all, not an empty one.
    EXPECT_FALSE(first.claims.contains(u"phone_number"));
    EXPECT_EQ(first.authTime.msecs() / 1000, signedInAt);
    EXPECT_EQ(first.expirationTime - first.issuedAtTime, std::chrono::microseconds(1h));

    // The token lives 60 minutes. At minute 54 it has six left and is reused; at minute 56 it has
    // four left and is replaced, so renewal starts somewhere between those two points before
    // expiry.
    clock.advance(54min);
    EXPECT_EQ(runTask(client->getIdToken()), first.token) << "still cached";
    clock.advance(2min);
    const IdTokenResult refreshed = runTask(client->getIdTokenResult());
    EXPECT_NE(refreshed.token, first.token);
    EXPECT_EQ(refreshed.authTime, first.authTime) << "a refresh is not a new sign-in";
    EXPECT_EQ(refreshed.issuedAtTime, first.issuedAtTime + 56min);

    // One second gives the forced token a later issue time, so a result equal to the previous one
    // would mean that the cache had answered.
    clock.advance(1s);
    EXPECT_NE(runTask(client->getIdToken(true)), refreshed.token);
    EXPECT_TRUE(waitUntil([&] { return tokenEvents == 3; }));
}

TEST_F(LocalAuthTest, AVerificationLinkWorksOnceAndReloadShowsIt)
{
    auto client = makeClient();
    signUp(*client);
    std::vector<std::optional<AuthUser>> changes;
    const Subscription subscription
        = client->userChanges([&](const auto &user) { changes.push_back(user); });
    // The present user arrives as the first event, which makes the change after reload the one at
    // index 1.
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));

    runTask(client->sendEmailVerification());
    const auto mails = auth->accounts().mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, kEmail);
    EXPECT_TRUE(mails[0].link.contains(QStringLiteral("mode=verifyEmail")));
    const QString code = newestCode();

    // The code alone is enough here; no ID token goes with it. The first use answers without an
    // error and consumes the code, so the same request then fails.
    EXPECT_EQ(postRaw(QStringLiteral("/identitytoolkit/v1/accounts:update"),
                      {{"oobCode", code.toStdString()}}),
              QString());
    EXPECT_EQ(postRaw(QStringLiteral("/identitytoolkit/v1/accounts:update"),
                      {{"oobCode", code.toStdString()}}),
              QStringLiteral("INVALID_OOB_CODE"));

    // The address was verified behind the client's back, so its user stays as it was until this
    // reload.
    runTask(client->reload());
    EXPECT_TRUE(client->currentUser()->emailVerified);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_TRUE(changes[1]->emailVerified);
    // Passing true forces a new token, because one already cached was issued before the
    // verification and would still say false.
    EXPECT_TRUE(runTask(client->getIdTokenResult(true)).claims[u"email_verified"].isTrue());
}

TEST_F(LocalAuthTest, APasswordResetLinkExpiresAndEndsOldSessions)
{
    auto client = makeClient();
    signUp(*client);

    runTask(client->sendPasswordResetEmail(kEmail));
    const QString expired = newestCode();
    // One minute over an hour is enough for the link to have expired, so a second mail is needed
    // for the rest of the test.
    clock.advance(61min);
    EXPECT_EQ(postRaw(QStringLiteral("/identitytoolkit/v1/accounts:resetPassword"),
                      {{"oobCode", expired.toStdString()}, {"newPassword", "brand new 8"}}),
              QStringLiteral("EXPIRED_OOB_CODE"));

    runTask(client->sendPasswordResetEmail(kEmail));
    const QString code = newestCode();
    // A password that is too short is refused without using up the code; the next request succeeds
    // with the same one.
    EXPECT_EQ(postRaw(QStringLiteral("/identitytoolkit/v1/accounts:resetPassword"),
                      {{"oobCode", code.toStdString()}, {"newPassword", "short"}}),
              QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    EXPECT_EQ(postRaw(QStringLiteral("/identitytoolkit/v1/accounts:resetPassword"),
                      {{"oobCode", code.toStdString()}, {"newPassword", "brand new 8"}}),
              QString());
    // The new password would be acceptable here, so the refusal can only come from the code having
    // been used.
    EXPECT_EQ(postRaw(QStringLiteral("/identitytoolkit/v1/accounts:resetPassword"),
                      {{"oobCode", code.toStdString()}, {"newPassword", "again new 9"}}),
              QStringLiteral("INVALID_OOB_CODE"));

    // A separate client tries both passwords, so the old session in client stays untouched until
    // its own check below.
    auto other = makeClient();
    EXPECT_EQ(failureCode(other->signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("invalid-credential"));
    EXPECT_EQ(failureCode(other->signInWithEmailAndPassword(kEmail, QStringLiteral("brand new 8"))),
              QString());

    // The session that knew the old password cannot get new tokens and is signed out.
    EXPECT_EQ(failureCode(client->getIdToken(true)), QStringLiteral("invalid-user-token"));
    EXPECT_EQ(client->currentUser(), std::nullopt);
}

TEST_F(LocalAuthTest, ADisabledAccountCannotSignInAndItsSessionEnds)
{
    auto client = makeClient();
    const AuthUser user = signUp(*client);
    // Set directly in the store, so the signed-in client has not been told yet.
    auth->accounts().setDisabled(user.uid, true);

    // The password is right, so the answer names the disabled account and not invalid-credential.
    EXPECT_EQ(failureCode(makeClient()->signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("user-disabled"));
    // The forced refresh is the request that brings the client the news; it fails and also signs
    // the user out locally.
    EXPECT_EQ(failureCode(client->getIdToken(true)), QStringLiteral("user-disabled"));
    EXPECT_EQ(client->currentUser(), std::nullopt);
}

TEST_F(LocalAuthTest, AVerifiedPhoneShowsInTheUserAndTheToken)
{
    auto client = makeClient();
    const AuthUser user = signUp(*client);
    // The number goes straight into the store, with no verification step by the client; true means
    // that it was accepted.
    ASSERT_TRUE(auth->accounts().setPhoneNumber(user.uid, QStringLiteral("+919812345678")));

    runTask(client->reload());
    EXPECT_EQ(client->currentUser()->phoneNumber, QStringLiteral("+919812345678"));
    // The phone provider appears next to the password one and does not replace it.
    EXPECT_TRUE(client->currentUser()->hasProvider(u"phone"));
    EXPECT_TRUE(client->currentUser()->hasProvider(u"password"));
    // As with the verified address, only a token issued after the change can carry the number.
    EXPECT_EQ(runTask(client->getIdTokenResult(true)).claims[u"phone_number"],
              Value(QStringLiteral("+919812345678")));

    // One number belongs to one account.
    const AuthUser other = signUp(*makeClient(), QStringLiteral("second@example.in"));
    // The store answers false for a number that another account holds, and does not move it over.
    EXPECT_FALSE(auth->accounts().setPhoneNumber(other.uid, QStringLiteral("+919812345678")));
}

TEST_F(LocalAuthTest, AResetRequestForAnUnknownAddressLooksTheSameAndSendsNothing)
{
    auto client = makeClient();
    // A refusal would throw out of runTask and fail the test, so returning normally is half of the
    // check; the empty outbox is the other half.
    runTask(client->sendPasswordResetEmail(QStringLiteral("nobody@example.in")));
    EXPECT_TRUE(auth->accounts().mails().empty());
}

} // namespace
} // namespace parvelo::local_auth_test
