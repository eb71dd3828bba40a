/*
 * Checks that RestAuthClient takes up a sign-in kept in secure storage at the next program start,
 * and removes it once the session is over. One client's lifetime stands for one run of the
 * program: destroying it without signing out is closing, and a new client on the same storage is
 * the next start. Restoring and storing run asynchronously, so tests wait on isRestoring, a
 * listener event or whenSessionKept before they look at the user or the entry. The auth server,
 * the clock and the request-counting HTTP client belong to the fixture and outlive these runs,
 * which lets a test change the server side in between.
 */
#include "support/fixtures/local_auth_fixture.h"

#include "platform/auth/auth_exception.h"
#include "platform/http/network_http_client.h"

#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/debug_lines.h"
#include "support/fakes/gated_secure_storage.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/qt_printers.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::kept_sign_in_test {
namespace {

using test::LogLines;
using test::runTask;
using test::waitUntil;

const QString kPassword = u"correct horse 7"_s;
// Kept entries are bound to this text; a client started with a different one must drop the entry
// instead of using it.
const QString kService = u"parvelo-local/1a2b3c4d5e6f7a8b"_s;

/// The kept entry as stored: {service, refreshToken}; empty when there is none.
nlohmann::json keptEntry(const MemorySecureStorage &storage)
{
    const auto found = storage.entries().find(RestAuthClient::keptSessionKey());
    if (found == storage.entries().end())
        return {};
    // parse throws on text that is not JSON, so call this only while the storage holds an entry
    // written by the client.
    return nlohmann::json::parse(found->second.toStdString());
}

QString keptToken(const MemorySecureStorage &storage)
{
    // With no entry this is a JSON null, on which value() would throw; the is_object test turns
    // that case into an empty string.
    const nlohmann::json entry = keptEntry(storage);
    return entry.is_object() ? QString::fromStdString(entry.value("refreshToken", std::string()))
                             : QString();
}

/// What a listener heard: "nobody" or the uid, in order.
class Heard
{
public:
    // The callback captures this, so a Heard has to stay where it was built for as long as it is
    // subscribed.
    explicit Heard(RestAuthClient &client)
        : _subscription(client.authStateChanges([this](const std::optional<AuthUser> &user) {
            events.append(user ? user->uid : u"nobody"_s);
        }))
    { }

    QStringList events;

private:
    // Declared after events, so the list exists before the callback is registered and is destroyed
    // after the subscription.
    Subscription _subscription;
};

/// What a case may change between two runs of the program.
struct World
{
    // All three are borrowed from the running test; a case uses them only during its call.
    AccountStore &accounts;
    MemorySecureStorage &storage;
    test::InterruptingHttpClient &http;
};

class KeptSignInTest : public test::LocalAuthFixture
{
protected:
    // The client gets plain pointers to the storage, the clock and the HTTP client, so all of them
    // must outlive it. Taking the base class lets a test pass either the plain or the gated
    // storage.
    std::unique_ptr<RestAuthClient> keepingClient(SecureStorage &storage,
                                                  const QString &service = kService)
    {
        RestAuthClient::Settings settings;
        settings.identityToolkitUrl = url(u"/identitytoolkit/v1"_s);
        settings.secureTokenUrl = url(u"/securetoken/v1"_s);
        settings.clock = &clock;
        settings.http = &http;
        settings.sessionKeeping = {&storage, service};
        return std::make_unique<RestAuthClient>(settings);
    }

    /// Signs up on a client that keeps its sign-in in `storage`, waits until it is kept, and
    /// lets the program close without signing out.
    AuthUser signUpAndClose(MemorySecureStorage &storage, const QString &email)
    {
        auto client = keepingClient(storage);
        const AuthUser user = runTask(client->createUserWithEmailAndPassword(email, kPassword));
        // The entry is written apart from the sign-up itself; without this wait the client could
        // be destroyed before anything was stored.
        runTask(client->whenSessionKept());
        EXPECT_FALSE(keptToken(storage).isEmpty());
        return user;
    }

    /// Starts a client on `storage` and waits until its restore is decided.
    std::unique_ptr<RestAuthClient> restart(SecureStorage &storage,
                                            const QString &service = kService)
    {
        auto client = keepingClient(storage, service);
        EXPECT_TRUE(waitUntil([&] { return !client->isRestoring(); }));
        // The restore's outcome may itself change the entry, so callers get the client only after
        // that work is done.
        runTask(client->whenSessionKept());
        return client;
    }

    // Declared before http, which holds a pointer to it, so it is built first and destroyed last.
    // Inside this class the name http means the interrupting client, not the fixture member that
    // other tests reset.
    NetworkHttpClient network;
    test::InterruptingHttpClient http {{&network}};
};

TEST_F(KeptSignInTest, TheNextStartResumesTheKeptSignInBeforeTellingAnyoneWhoIsSignedIn)
{
    MemorySecureStorage storage;
    const AuthUser user = signUpAndClose(storage, u"asha@example.in"_s);
    const nlohmann::json entry = keptEntry(storage);
    EXPECT_EQ(entry.value("service", std::string()), kService.toStdString())
        << "the entry names the auth service it belongs to";

    // Nothing has waited since construction, so the restore is still open here: the client reports
    // restoring and has no user yet.
    auto client = keepingClient(storage);
    EXPECT_TRUE(client->isRestoring());
    EXPECT_FALSE(client->currentUser());
    const Heard state(*client);
    ASSERT_TRUE(waitUntil([&] { return !state.events.isEmpty(); }));
    // Leaves time for a stray second event after the first, which the exact list comparison would
    // then catch.
    settle();
    EXPECT_EQ(state.events, QStringList {user.uid}) << "never \"nobody\" first";
    ASSERT_TRUE(client->currentUser());
    EXPECT_EQ(client->currentUser()->email, u"asha@example.in"_s);

    // The resumed session is a real one: its ID token passes the server's check.
    const QString idToken = runTask(client->getIdToken());
    EXPECT_EQ(auth->idTokens().verify(idToken.toUtf8(), clock.now()).check,
              IdTokenCodec::Check::Valid);
    // A listener that comes after the restore hears the user as usual.
    const Heard later(*client);
    ASSERT_TRUE(waitUntil([&] { return !later.events.isEmpty(); }));
    EXPECT_EQ(later.events, QStringList {user.uid});
}

TEST_F(KeptSignInTest, AKeptSignInThatCannotResumeStartsSignedOutAndIsClearedWhenItNeverWill)
{
    // Rows differ in what happens between closing and starting, and in whether that is final. A
    // refusal by the server, a foreign service or unreadable text clears the entry; a locked
    // keychain or a timeout may pass, so the entry stays.
    struct Case
    {
        const char *name;
        /// What changed while the program was closed.
        std::function<void(World, const QString &uid)> meanwhile;
        // The service the second start is configured with; the sign-up before it used kService in
        // each row.
        QString service;
        bool kept;
        /// Requests the start sends; none means the token never left this computer.
        int sent;
    };
    const Case cases[] = {
        {"the account was disabled",
         [](World w, const QString &uid) { w.accounts.setDisabled(uid, true); }, kService, false,
         1},
        {"the account was deleted", [](World w, const QString &uid) { w.accounts.remove(uid); },
         kService, false, 1},
        {"the service refuses the refresh token",
         [](World w, const QString &uid) { w.accounts.revokeRefreshTokens(uid); }, kService, false,
         1},
        {"another installation", [](World, const QString &) {}, u"parvelo-local/ffffffffffffffff"_s,
         false, 0},
        {"not an entry of ours",
         [](World w, const QString &) {
             // The text lacks its closing brace, so it cannot be parsed and no request may follow
             // from it.
             runTask(w.storage.write(RestAuthClient::keptSessionKey(), u"{\"token\":1"_s));
         },
         kService, false, 0},
        {"the keychain is locked",
         [](World w, const QString &) {
             // The failure lasts through the whole start and is lifted only before the entry is
             // checked.
             w.storage.setFailure(SecureStorageError::Kind::Unavailable);
         },
         kService, true, 0},
        {"the service does not answer",
         [](World w, const QString &) {
             // Arms the next request, which is the one the restore sends; it still counts as sent,
             // hence the 1 in this row.
             w.http.next = test::InterruptingHttpClient::Next::TimeOut;
         },
         kService, true, 1},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemorySecureStorage storage;
        const AuthUser user = signUpAndClose(storage, u"user%1@example.in"_s.arg(++row));
        const QString refreshToken = keptToken(storage);
        // The whole stored text is saved, because a kept entry must come through the failed start
        // unchanged.
        const QString entry = storage.entries().at(RestAuthClient::keptSessionKey());
        c.meanwhile({auth->accounts(), storage, http}, user.uid);
        // Taken after the sign-up and the change, so the difference counts only the requests of
        // the start: 1 when the account was disabled, 0 for another installation.
        const int sentBefore = http.sent;

        // Set up before the client is made, so that log lines from the restore are among those
        // searched for the refresh token.
        LogLines logged;
        auto client = keepingClient(storage, c.service);
        const Heard state(*client);
        ASSERT_TRUE(waitUntil([&] { return !state.events.isEmpty(); }));
        runTask(client->whenSessionKept());
        settle();
        EXPECT_EQ(state.events, QStringList {u"nobody"_s});
        EXPECT_FALSE(client->currentUser());
        EXPECT_EQ(http.sent - sentBefore, c.sent);
        // The locked-keychain row still has its failure set; it ends here, before the storage is
        // examined.
        storage.setFailure(std::nullopt);
        if (c.kept)
            EXPECT_EQ(storage.entries().at(RestAuthClient::keptSessionKey()), entry);
        else
            EXPECT_FALSE(storage.entries().contains(RestAuthClient::keptSessionKey()));
        for (const QString &line : LogLines::lines())
            EXPECT_FALSE(line.contains(refreshToken)) << line.toStdString();
        // The lines are shared and not held by this row's object, so they are emptied before the
        // next row.
        LogLines::lines().clear();
    }
}

TEST_F(KeptSignInTest, EveryEndOfTheSessionClearsTheKeptSignIn)
{
    struct Case
    {
        const char *name;
        std::function<void(AccountStore &, RestAuthClient &, const QString &uid)> end;
    };
    const Case cases[] = {
        {"sign-out",
         [](AccountStore &, RestAuthClient &client, const QString &) {
             runTask(client.signOut());
         }},
        {"disabled while signed in",
         [](AccountStore &accounts, RestAuthClient &client, const QString &uid) {
             // This changes only the server. The client learns of it when the forced refresh is
             // refused, which throws and must also end the local session.
             accounts.setDisabled(uid, true);
             EXPECT_THROW(runTask(client.getIdToken(true)), AuthException);
         }},
        {"deleted while signed in",
         [](AccountStore &accounts, RestAuthClient &client, const QString &uid) {
             // Here the refusal comes through reload, so clearing must not depend on a token
             // refresh.
             accounts.remove(uid);
             EXPECT_THROW(runTask(client.reload()), AuthException);
         }},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemorySecureStorage storage;
        const QString email = u"end%1@example.in"_s.arg(++row);
        auto client = keepingClient(storage);
        const AuthUser user = runTask(client->createUserWithEmailAndPassword(email, kPassword));
        // The entry has to be in storage before the session ends, or its absence later would prove
        // nothing.
        runTask(client->whenSessionKept());
        ASSERT_FALSE(keptToken(storage).isEmpty());

        c.end(auth->accounts(), *client, user.uid);
        EXPECT_FALSE(client->currentUser());
        runTask(client->whenSessionKept());
        EXPECT_FALSE(storage.entries().contains(RestAuthClient::keptSessionKey()));
        // The old client goes first, so that the restart alone decides what can be resumed from
        // this storage.
        client.reset();
        EXPECT_FALSE(restart(storage)->currentUser());
    }
}

TEST_F(KeptSignInTest, ASignInOrSignOutDuringTheRestoreDecidesInsteadOfTheKeptOne)
{
    struct Case
    {
        const char *name;
        /// Returns the uid expected afterwards; empty for nobody.
        std::function<QString(RestAuthClient &)> meanwhile;
    };
    const Case cases[] = {
        {"sign-out",
         [](RestAuthClient &client) {
             runTask(client.signOut());
             return QString();
         }},
        {"another sign-in",
         [](RestAuthClient &client) {
             return runTask(client.createUserWithEmailAndPassword(u"other@example.in"_s, kPassword))
                 .uid;
         }},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemorySecureStorage first;
        const AuthUser kept = signUpAndClose(first, u"kept%1@example.in"_s.arg(++row));
        test::GatedSecureStorage storage;
        // The entry comes from a real sign-up on the plain storage and is copied while the gate is
        // still open.
        runTask(storage.write(RestAuthClient::keptSessionKey(),
                              first.entries().at(RestAuthClient::keptSessionKey())));

        // The keychain is slow to answer the restore's read.
        storage.close();
        auto client = keepingClient(storage);
        const Heard state(*client);
        // Runs to its end while the restore is still waiting for its read. Only then does the gate
        // open, so the kept entry arrives at a client whose state is already decided.
        const QString expected = c.meanwhile(*client);
        storage.open();
        ASSERT_TRUE(waitUntil([&] { return !client->isRestoring(); }));
        runTask(client->whenSessionKept());
        settle();

        const QString now = client->currentUser() ? client->currentUser()->uid : QString();
        EXPECT_EQ(now, expected);
        EXPECT_NE(now, kept.uid);
        // The final user is not enough: listeners must not hear the kept uid even for a moment.
        EXPECT_FALSE(state.events.contains(kept.uid)) << state.events.join(u' ').toStdString();
        const auto entry = storage.memoryEntries().find(RestAuthClient::keptSessionKey());
        if (expected.isEmpty()) {
            EXPECT_EQ(entry, storage.memoryEntries().end());
        } else {
            // After another sign-in an entry must exist, but with the new session's text and not
            // the old one, or the next start would bring back the wrong user.
            ASSERT_NE(entry, storage.memoryEntries().end());
            EXPECT_NE(entry->second, first.entries().at(RestAuthClient::keptSessionKey()));
        }
    }
}

} // namespace
} // namespace parvelo::kept_sign_in_test
