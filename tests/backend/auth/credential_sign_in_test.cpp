/*
 * Signs in and reauthenticates the real client with phone and Google credentials against the local
 * auth server, and checks the resulting user, the refusals, and what is kept for the next start.
 * Tables of cases hold functions that build a credential from the fixture when the case runs, so
 * codes are texted at that moment and the clock can be moved in between. Clients made by
 * keepingClient save their session in a storage the test owns, which lets a test compare its
 * contents or start a second client from it.
 */
#include "support/fixtures/accounts/credential_auth_fixture.h"

#include "platform/auth/auth_exception.h"

#include "support/fakes/memory_secure_storage.h"
#include "support/qt_printers.h"

#include <functional>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::credential_sign_in_test {
namespace {

using test::runTask;
using test::waitUntil;

const QString kPhone = u"+919812345678"_s;
const QString kEmail = u"meera@example.in"_s;
const QString kPassword = u"correct horse 7"_s;
// Expected when the credential belongs to no account; one that belongs to someone else gets a
// different text.
const QString kSessionChanged
    = u"Your sign-in session changed. Close this dialog and sign in again."_s;

// The case functions reach the fixture through a reference to this class, where protected members
// of the bases are out of reach. The using lines make the ones they need public.
class CredentialSignInTest : public test::CredentialAuthFixture
{
public:
    // For the tables of cases, whose steps take the fixture as an argument.
    using CredentialAuthFixture::googleToken;
    using CredentialAuthFixture::sendCode;
    using CredentialAuthFixture::textedCode;
    using LocalAuthFixture::auth;
    using LocalAuthFixture::clock;
    using LocalAuthFixture::makeClient;

    using CredentialAuthFixture::googleCredential;
    using CredentialAuthFixture::phoneCredential;

protected:
    /// The AuthException that `task` fails with; none when it succeeds.
    template<typename T>
    static std::optional<AuthException> failure(QCoro::Task<T> task)
    {
        // Any other type of exception passes through and fails the test, so an unexpected error is
        // not mistaken for a refusal.
        try {
            runTask(std::move(task));
        } catch (const AuthException &e) {
            return e;
        }
        return std::nullopt;
    }

    // Keeps the order of providerData, so comparing the result checks the order as well.
    static QStringList providerIds(const AuthUser &user)
    {
        QStringList ids;
        for (const AuthProviderInfo &info : user.providerData)
            ids << info.providerId;
        return ids;
    }

    /// A client that keeps its sign-in in `storage`, as the program's does.
    std::unique_ptr<RestAuthClient> keepingClient(SecureStorage &storage)
    {
        RestAuthClient::Settings settings;
        settings.identityToolkitUrl = url(u"/identitytoolkit/v1"_s);
        settings.secureTokenUrl = url(u"/securetoken/v1"_s);
        settings.clock = &clock;
        // Clients made here share the same key, so a second one over the same storage finds what
        // the first one kept. The settings hold a pointer to the storage, which therefore has to
        // outlive the client.
        settings.sessionKeeping = {&storage, u"parvelo-local/0011223344556677"_s};
        return std::make_unique<RestAuthClient>(settings);
    }
};

/// The two credentials that come back from the browser, each made afresh for the fixture.
struct BrowserKind
{
    const char *name;
    // A function and not a ready credential, because the tests need a second one for the same
    // identity when they reauthenticate.
    std::function<AuthCredential(CredentialSignInTest &)> credential;
};

const std::vector<BrowserKind> &browserKinds()
{
    // Built on the first call and shared by the tests. The entries hold no fixture of their own,
    // so they carry nothing from one test to the next.
    static const std::vector<BrowserKind> kinds {
        {"phone", [](CredentialSignInTest &t) { return t.phoneCredential(kPhone); }},
        {"Google", [](CredentialSignInTest &t) { return t.googleCredential(kEmail); }},
    };
    return kinds;
}

TEST_F(CredentialSignInTest, APhoneCredentialSignsInAPhoneOnlyUser)
{
    auto client = makeClient();
    std::vector<std::optional<AuthUser>> states;
    const Subscription subscription
        = client->authStateChanges([&](const auto &user) { states.push_back(user); });

    const AuthUser user = runTask(client->signInWithCredential(phoneCredential(kPhone)));
    EXPECT_EQ(user.phoneNumber, kPhone);
    EXPECT_EQ(user.email, std::nullopt);
    EXPECT_EQ(providerIds(user), QStringList {u"phone"_s});
    EXPECT_EQ(client->currentUser(), user);
    // Two entries: the signed-out state delivered on subscribing, then the user.
    EXPECT_TRUE(waitUntil([&] { return states.size() == 2 && states.back() == user; }));
    const IdTokenResult token = runTask(client->getIdTokenResult());
    EXPECT_EQ(token.claims.value(u"phone_number").toText(), kPhone);

    runTask(client->signOut());
    // A new code for the same number must lead to the account made above, not to a second one.
    EXPECT_EQ(runTask(client->signInWithCredential(phoneCredential(kPhone))).uid, user.uid);
}

TEST_F(CredentialSignInTest, AGoogleCredentialSignsInAUserWithTheVerifiedAddress)
{
    auto client = makeClient();
    const AuthUser user = runTask(client->signInWithCredential(googleCredential(kEmail)));
    EXPECT_EQ(user.email, kEmail);
    EXPECT_TRUE(user.emailVerified);
    EXPECT_EQ(providerIds(user), QStringList {u"google.com"_s});
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(user.providerData.size(), 1);
    EXPECT_EQ(user.providerData[0].email, kEmail);
    runTask(client->signOut());
    EXPECT_EQ(runTask(client->signInWithCredential(googleCredential(kEmail))).uid, user.uid);
}

TEST_F(CredentialSignInTest, RefusedSignInsSayWhyAndSignNobodyIn)
{
    {
        // This account has a password and no Google identity. The address conflict and the
        // disabled account below both build on it.
        auto owner = makeClient();
        runTask(owner->createUserWithEmailAndPassword(u"owner@example.in"_s, kPassword));
    }
    const struct
    {
        const char *name;
        std::function<AuthCredential(CredentialSignInTest &)> credential;
        QString code;
    } cases[] = {
        {"an unknown verification",
         [](CredentialSignInTest &) { return AuthCredential::phone(u"unknown"_s, u"123456"_s); },
         u"invalid-verification-id"_s},
        {"a wrong code",
         [](CredentialSignInTest &t) {
             const QString session = t.sendCode(kPhone);
             const QString code = t.textedCode(kPhone);
             // Picks a code certain to differ from the texted one: if that happens to be 111111 it
             // sends 222222, otherwise 111111.
             return AuthCredential::phone(session, code == u"111111"_s ? u"222222"_s : u"111111"_s);
         },
         u"invalid-verification-code"_s},
        {"an expired code",
         [](CredentialSignInTest &t) {
             AuthCredential credential = t.phoneCredential(kPhone);
             // The session and code are right; the five minutes that pass are the sole reason for
             // the refusal.
             t.clock.advance(5min);
             return credential;
         },
         u"session-expired"_s},
        {"a Google token that is not ours",
         [](CredentialSignInTest &) { return AuthCredential::google(u"a.b.c"_s); },
         u"invalid-credential"_s},
        {"a Google address that an account with a password has",
         [](CredentialSignInTest &t) { return t.googleCredential(u"owner@example.in"_s); },
         u"account-exists-with-different-credential"_s},
        {"a disabled account",
         [](CredentialSignInTest &t) {
             // Depends on the owner account made at the top of the test. It comes after the Google
             // address case because it leaves that account disabled.
             const QString uid = t.auth->accounts().byEmail(u"owner@example.in"_s)->uid;
             t.auth->accounts().setPhoneNumber(uid, u"+919800000001"_s);
             t.auth->accounts().setDisabled(uid, true);
             return t.phoneCredential(u"+919800000001"_s);
         },
         u"user-disabled"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Two hours is far beyond the five minutes after which a code is refused, so codes texted
        // for one case can't count in the next.
        clock.advance(2h);
        auto client = makeClient();
        // Built before the sign-in starts, since building it may text a code or move the clock.
        const AuthCredential credential = c.credential(*this);
        const std::optional<AuthException> refused
            = failure(client->signInWithCredential(credential));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), c.code);
        EXPECT_FALSE(refused->message().isEmpty());
        EXPECT_NE(refused->message(), u"The sign-in service could not finish."_s)
            << "every refusal has its own text";
        // A refusal must not leave a half-finished sign-in behind.
        EXPECT_EQ(client->currentUser(), std::nullopt);
    }
}

TEST_F(CredentialSignInTest, ReauthenticationRenewsTheSameUsersSessionByPhoneOrGoogle)
{
    for (const BrowserKind &kind : browserKinds()) {
        SCOPED_TRACE(kind.name);
        clock.advance(2h);
        auto client = makeClient();
        const AuthUser user = runTask(client->signInWithCredential(kind.credential(*this)));
        const IdTokenResult before = runTask(client->getIdTokenResult());
        int tokenEvents = 0;
        const Subscription tokens = client->idTokenChanges([&](const auto &) { ++tokenEvents; });
        // Subscribing delivers the current state once. Waiting for that event first means the
        // second can only come from the reauthentication.
        ASSERT_TRUE(waitUntil([&] { return tokenEvents == 1; }));

        // Moves the clock so that the new sign-in time can be told from the old one; the check
        // below expects a difference of exactly these ten minutes.
        clock.advance(10min);
        runTask(client->reauthenticateWithCredential(kind.credential(*this)));
        const IdTokenResult after = runTask(client->getIdTokenResult());
        // The user compares equal as a whole: reauthentication changes the token and the sign-in
        // time, not the account.
        EXPECT_EQ(client->currentUser(), user);
        EXPECT_NE(after.token, before.token);
        EXPECT_EQ(after.authTime, before.authTime + 10min);
        EXPECT_TRUE(waitUntil([&] { return tokenEvents == 2; }));
    }
}

TEST_F(CredentialSignInTest,
       AReauthenticationByAnotherUsersCredentialLeavesTheSessionExactlyAsItWas)
{
    {
        // Accounts that other credentials belong to.
        auto others = makeClient();
        runTask(others->signInWithCredential(phoneCredential(u"+919800000002"_s)));
        runTask(others->signInWithCredential(googleCredential(u"ravi@example.in"_s)));
    }
    // Both kinds of mismatch give the same error code, user-mismatch. The message tells them
    // apart, depending on whether another account owns the credential or nobody does.
    const struct
    {
        const char *name;
        std::function<AuthCredential(CredentialSignInTest &)> credential;
        QString message;
    } cases[] = {
        {"another account's number",
         [](CredentialSignInTest &t) { return t.phoneCredential(u"+919800000002"_s); },
         u"These sign-in details belong to another account."_s},
        {"a number no account has",
         [](CredentialSignInTest &t) { return t.phoneCredential(u"+919800000003"_s); },
         kSessionChanged},
        {"another account's Google identity",
         [](CredentialSignInTest &t) { return t.googleCredential(u"ravi@example.in"_s); },
         u"These sign-in details belong to another account."_s},
        {"a Google identity no account has",
         [](CredentialSignInTest &t) { return t.googleCredential(u"nobody@example.in"_s); },
         kSessionChanged},
        {"another account's password",
         [](CredentialSignInTest &t) {
             // Made with a separate client, so that creating the account doesn't replace the
             // session under test.
             auto other = t.makeClient();
             runTask(other->createUserWithEmailAndPassword(u"other@example.in"_s, kPassword));
             return AuthCredential::emailAndPassword(u"other@example.in"_s, kPassword);
         },
         u"These sign-in details belong to another account."_s},
    };

    // Declared before the client that points to it, so it is destroyed after the client.
    MemorySecureStorage storage;
    auto client = keepingClient(storage);
    // A new client first looks for a kept session; signing in before that is finished would mix
    // the two.
    ASSERT_TRUE(waitUntil([&] { return !client->isRestoring(); }));
    const AuthUser user = runTask(client->signInWithCredential(phoneCredential(kPhone)));
    // Saving goes on after the sign-in has returned, so the snapshot on the next line has to wait
    // for it.
    runTask(client->whenSessionKept());
    const auto kept = storage.entries();
    const IdTokenResult before = runTask(client->getIdTokenResult());
    int tokenEvents = 0;
    const Subscription tokens = client->idTokenChanges([&](const auto &) { ++tokenEvents; });
    // Takes in the event from subscribing, so a count above 1 later means the token changed.
    ASSERT_TRUE(waitUntil([&] { return tokenEvents == 1; }));

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The five cases move the clock ten hours in all, so a sign-in time taken from any of the
        // attempts would differ clearly from the first one.
        clock.advance(2h);
        const std::optional<AuthException> refused
            = failure(client->reauthenticateWithCredential(c.credential(*this)));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), u"user-mismatch"_s);
        EXPECT_EQ(refused->message(), c.message);
        EXPECT_EQ(client->currentUser(), user);
    }
    // Gives a late token event the chance to arrive; without this the count could be read too
    // early and pass by luck.
    settle();
    EXPECT_EQ(tokenEvents, 1) << "the session's token never changed";
    runTask(client->whenSessionKept());
    EXPECT_EQ(storage.entries(), kept) << "the kept sign-in is the first session's";
    // A refused reauthentication must not sign up the unknown number, or the unknown Google
    // address checked below, along the way.
    EXPECT_FALSE(auth->accounts().byPhoneNumber(u"+919800000003"_s)) << "no account was made";
    EXPECT_FALSE(auth->accounts().byEmail(u"nobody@example.in"_s));
    // The cached token was checked hours ago: take a fresh one and check who it names.
    const IdTokenResult after = runTask(client->getIdTokenResult(true));
    // The refreshed token still carries the time of the first sign-in. A reauthentication that had
    // gone through would have moved it forward.
    EXPECT_EQ(after.authTime, before.authTime);
    EXPECT_EQ(after.claims.value(u"sub").toText(), user.uid);
}

TEST_F(CredentialSignInTest, PhoneAndGoogleSignInsAreKeptForTheNextStart)
{
    for (const BrowserKind &kind : browserKinds()) {
        SCOPED_TRACE(kind.name);
        // A storage for each kind, so the Google round can't be restored from what the phone round
        // kept.
        MemorySecureStorage storage;
        AuthUser user;
        {
            // The client is destroyed at the end of this block, so the restarted one has nothing
            // but the storage to go by.
            auto client = keepingClient(storage);
            ASSERT_TRUE(waitUntil([&] { return !client->isRestoring(); }));
            user = runTask(client->signInWithCredential(kind.credential(*this)));
            // Replaces the session just kept, so the restart below also shows that the session
            // kept after a reauthentication can be restored.
            runTask(client->reauthenticateWithCredential(kind.credential(*this)));
            // Without this wait the client could be destroyed before its last save is done.
            runTask(client->whenSessionKept());
        }
        auto restarted = keepingClient(storage);
        ASSERT_TRUE(waitUntil([&] { return !restarted->isRestoring(); }));
        // No sign-in was made on this client; the user comes from the kept session.
        EXPECT_EQ(restarted->currentUser(), user);
    }
}

} // namespace
} // namespace parvelo::credential_sign_in_test
