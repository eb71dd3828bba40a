/*
 * Runs one script of sign-ins, reloads, token refreshes and sign-outs against two clients, the
 * real one talking to the local auth server and the scripted fake, and expects the same number of
 * events from both at each step. The fixture hides which client is in use behind client() and two
 * helpers that change the account on the service's side. The steps share one client and one set of
 * recorded events, so each starts from the state the step before left.
 */
#include "support/fixtures/local_auth_fixture.h"

#include "platform/auth/auth_exception.h"

#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/fakes/fake_auth_client.h"
#include "support/qt_printers.h"

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::auth_stream_contract_test {
namespace {

using test::FakeAuthClient;
using test::runTask;

const QString kEmail = u"asha@example.in"_s;
const QString kPassword = u"correct horse 7"_s;
const QString kPhone = u"+919812345678"_s;

/// What each of the three streams has delivered so far.
struct Heard
{
    // An empty optional stands for nobody signed in. Entries are only appended, so a step's events
    // are the growth in size.
    std::vector<std::optional<AuthUser>> authState;
    std::vector<std::optional<AuthUser>> idToken;
    std::vector<std::optional<AuthUser>> user;
};

struct Side
{
    const char *name;
    bool real;
};

/// The scripted fake must tell its listeners exactly what the real client tells them over the
/// local auth server, or screens tested over the fake follow events that never come.
class AuthStreamContract : public test::LocalAuthFixture, public ::testing::WithParamInterface<Side>
{
protected:
    void SetUp() override
    {
        LocalAuthFixture::SetUp();
        if (GetParam().real) {
            real = makeClient();
            // The account is made through a second, temporary client, so that the client under
            // test still starts signed out.
            uid = runTask(makeClient()->createUserWithEmailAndPassword(kEmail, kPassword)).uid;
        } else {
            fake = std::make_unique<FakeAuthClient>();
            // The same email and password as on the real side, so that the steps need no knowledge
            // of the side they run on.
            fakeAccount.uid = uid = u"user-1"_s;
            fakeAccount.email = kEmail;
            fakeAccount.password = kPassword;
            fake->addAccount(fakeAccount);
        }
    }

    AuthClient &client() const
    {
        // SetUp fills exactly one of the two pointers. The casts give both branches the common
        // base type.
        return real ? static_cast<AuthClient &>(*real) : static_cast<AuthClient &>(*fake);
    }

    /// The service links a verified phone number to the account.
    void linkPhoneOnTheService()
    {
        if (real) {
            // Written straight to the account store, so the client can learn of it only by asking
            // the service.
            ASSERT_TRUE(auth->accounts().setPhoneNumber(uid, kPhone));
        } else {
            fakeAccount.phoneNumber = kPhone;
            // Adds the account again under the same uid; the step that reloads depends on the fake
            // then giving out the new number.
            fake->addAccount(fakeAccount);
        }
    }

    /// The service disables the account, so that its next token refresh is refused.
    void disableOnTheService()
    {
        // The real account stays disabled from here on, while the fake is told to fail its next
        // getIdToken call. Both must end in the same refusal.
        if (real)
            auth->accounts().setDisabled(uid, true);
        else
            fake->failNext(FakeAuthClient::Call::getIdToken, u"user-disabled"_s);
    }

    std::unique_ptr<RestAuthClient> real;
    std::unique_ptr<FakeAuthClient> fake;
    FakeAuthClient::Account fakeAccount;
    QString uid;
};

TEST_P(AuthStreamContract, EachStreamHearsOnlyItsOwnChanges)
{
    Heard heard;
    // The subscriptions are declared after the record they write to, so they are destroyed before
    // it.
    const Subscription authState
        = client().authStateChanges([&](const auto &user) { heard.authState.push_back(user); });
    const Subscription idToken
        = client().idTokenChanges([&](const auto &user) { heard.idToken.push_back(user); });
    const Subscription user
        = client().userChanges([&](const auto &changed) { heard.user.push_back(changed); });

    struct Step
    {
        const char *name;
        std::function<void()> act;
        // Events expected during this step alone, not since the start.
        int authState;
        int idToken;
        int user;
    };
    const auto signIn = [&] { runTask(client().signInWithEmailAndPassword(kEmail, kPassword)); };
    // The order is part of the test. The second sign-in, for example, gives authState nothing
    // because the user is already signed in, but idToken one event for the new token; run first,
    // it would give 1, 1, 1.
    const Step steps[] = {
        {"subscribing gives the current user", [] {}, 1, 1, 1},
        {"sign-in", signIn, 1, 1, 1},
        {"sign-in again as the same user", signIn, 0, 1, 1},
        {"reload that finds nothing new", [&] { runTask(client().reload()); }, 0, 0, 0},
        {"reload after the service linked a phone",
         [&] {
             linkPhoneOnTheService();
             EXPECT_EQ(client().currentUser()->phoneNumber, std::nullopt) << "not before reload";
             runTask(client().reload());
             EXPECT_EQ(client().currentUser()->phoneNumber, kPhone);
         },
         0, 0, 1},
        {"forced token refresh", [&] { runTask(client().getIdToken(true)); }, 0, 1, 1},
        {"sign-out", [&] { runTask(client().signOut()); }, 1, 1, 1},
        {"sign-in after a sign-out", signIn, 1, 1, 1},
        {"a refresh refused for a disabled account ends the session",
         [&] {
             // No sign-in can follow this step, since nothing enables the real account again.
             disableOnTheService();
             EXPECT_THROW(runTask(client().getIdToken(true)), AuthException);
             EXPECT_EQ(client().currentUser(), std::nullopt);
         },
         1, 1, 1},
        {"sign-out while signed out", [&] { runTask(client().signOut()); }, 0, 0, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const Heard before = heard;
        step.act();
        // Lets deliveries that are still on their way arrive before they are counted, including
        // ones that shouldn't have come.
        settle();
        EXPECT_EQ(heard.authState.size() - before.authState.size(), size_t(step.authState));
        EXPECT_EQ(heard.idToken.size() - before.idToken.size(), size_t(step.idToken));
        EXPECT_EQ(heard.user.size() - before.user.size(), size_t(step.user));
        // Whatever a stream delivers is the user as the client has it then.
        for (const auto *stream : {&heard.authState, &heard.idToken, &heard.user}) {
            if (!stream->empty()) {
                // Compares just signed in or not, because a stream may rightly hold an older user:
                // after the phone was linked, authState got no event and its last entry still
                // lacks the number.
                EXPECT_EQ(stream->back().has_value(), client().currentUser().has_value());
            }
        }
        if (!heard.user.empty()) {
            // userChanges has an event for each change in the script, so its last entry must match
            // the current user in full.
            EXPECT_EQ(heard.user.back(), client().currentUser());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, AuthStreamContract,
                         ::testing::Values(Side {"RestAuthClient", true},
                                           Side {"FakeAuthClient", false}),
                         test::CaseName());

} // namespace
} // namespace parvelo::auth_stream_contract_test
