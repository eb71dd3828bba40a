/*
 * Drives a client against a local auth server to check how sign-in methods are added to an account
 * or replaced, and what each step leaves behind. A test signs a client in with one credential,
 * applies a change, then compares four views of the result: the returned user, the client's
 * current user, the claims of a fresh token and what the listener heard. Accounts and the manual
 * clock belong to the fixture, so within one test they carry over from case to case. The last test
 * also completes a mailed email change through the admin tool, which opens the same data folder as
 * the server.
 */
#include "support/fixtures/accounts/credential_auth_fixture.h"

#include "backend/admin/admin_tool.h"
#include "platform/auth/auth_exception.h"

#include "support/qt_printers.h"

#include <functional>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parvelo::rest_auth_client_linking_test {
namespace {

using test::runTask;
using test::waitUntil;

const QString kPhone = u"+919812345678"_s;
const QString kOtherPhone = u"+919812345679"_s;
// In the table of refusals no account ever gets this address, so a case that uses it is refused
// for its own reason and not because the address is taken.
const QString kEmail = u"meera@example.in"_s;
const QString kOwnerEmail = u"owner@example.in"_s;
const QString kPassword = u"correct horse 7"_s;

// Keeps the order of the user's provider list, and the tests compare whole lists, so a change of
// order fails them as surely as a missing provider.
QStringList providerIds(const AuthUser &user)
{
    QStringList ids;
    for (const AuthProviderInfo &info : user.providerData)
        ids << info.providerId;
    return ids;
}

/// Awaits a link and drops the user it answers.
QCoro::Task<> linking(QCoro::Task<AuthUser> link)
{
    co_await link;
}

/// A RestAuthClient on the local auth server over loopback, with what its listeners heard.
class RestAuthClientLinkingTest : public test::CredentialAuthFixture
{
public:
    // For the tables of cases, whose steps take the fixture as an argument.
    using LocalAuthFixture::auth;
    using LocalAuthFixture::clock;

    using CredentialAuthFixture::googleCredential;
    using CredentialAuthFixture::phoneCredential;

    /// A client signed in now with `credential`, whose user listeners are counted.
    std::unique_ptr<RestAuthClient> signedIn(const AuthCredential &credential)
    {
        // Signing in comes before listening, so the sign-in itself is not counted. Subscribing
        // reports the current user once, and waiting for that first entry gives a known start: a
        // later change makes the count 2, a refused one leaves it at 1. Both `heard` and
        // `listening` are replaced here, so only the client signed in last is being recorded.
        auto client = makeClient();
        runTask(client->signInWithCredential(credential));
        heard.clear();
        listening = client->userChanges([this](const auto &user) { heard.push_back(user); });
        EXPECT_TRUE(waitUntil([&] { return heard.size() == 1; }));
        return client;
    }

    /// An account with a password and a verified address, made through a client.
    void makeOwner()
    {
        auto client = makeClient();
        const AuthUser owner
            = runTask(client->createUserWithEmailAndPassword(kOwnerEmail, kPassword));
        // The flag is set straight in the server's account store, which spares the test a round
        // through a verification mail.
        auth->accounts().setEmailVerified(owner.uid, true);
    }

    /// The AuthException that `task` fails with; none when it succeeds.
    template<typename T>
    static std::optional<AuthException> failure(QCoro::Task<T> task)
    {
        // Only an AuthException becomes a result; any other exception passes through and fails the
        // test. The task is moved because a coroutine task cannot be copied, and a value it
        // answers is dropped.
        try {
            runTask(std::move(task));
        } catch (const AuthException &e) {
            return e;
        }
        return std::nullopt;
    }

    /// The admin command's view of the same data folder.
    AdminTool adminTool()
    {
        // Issuer, audience and clock are those of the running server, so a link mailed by the
        // server can be read here and its age is counted on the test's clock. The clock is passed
        // by pointer, so the tool must not outlive the fixture.
        AdminTool::Settings settings;
        settings.dataFolder = dir.path();
        settings.issuer = serverSettings().issuer;
        settings.audience = serverSettings().audience;
        settings.passwordHashOpsLimit = 1;
        settings.passwordHashMemLimit = 8192;
        settings.clock = &clock;
        return AdminTool(settings);
    }

    // The first entry is the user reported on subscribing; later ones are changes. An entry
    // without a value stands for nobody signed in.
    std::vector<std::optional<AuthUser>> heard;
    Subscription listening;
};

TEST_F(RestAuthClientLinkingTest, ALinkedMethodShowsInTheUserAndEveryUserListenerHearsIt)
{
    using T = RestAuthClientLinkingTest;
    const struct
    {
        const char *name;
        std::function<AuthCredential(T &)> signIn;
        std::function<AuthCredential(T &)> link;
        // The expected order does not follow the order of linking: a phone added to a Google
        // account is still listed first, and a password added to a phone account comes before the
        // phone.
        QStringList providers;
        std::optional<QString> email;
        // An address that comes with Google counts as verified, while one merely typed in with a
        // new password does not.
        bool emailVerified;
        std::optional<QString> phone;
    } cases[] = {
        {"Google on a phone account",
         [](T &t) { return t.phoneCredential(kPhone); },
         [](T &t) { return t.googleCredential(kEmail); },
         {u"phone"_s, u"google.com"_s},
         kEmail,
         true,
         kPhone},
        {"a phone on a Google account",
         [](T &t) { return t.googleCredential(u"ravi@example.in"_s); },
         [](T &t) { return t.phoneCredential(kOtherPhone); },
         {u"phone"_s, u"google.com"_s},
         u"ravi@example.in"_s,
         true,
         kOtherPhone},
        {"a password on a phone account",
         [](T &t) { return t.phoneCredential(u"+919812345670"_s); },
         [](T &) { return AuthCredential::emailAndPassword(u"asha@example.in"_s, kPassword); },
         {u"password"_s, u"phone"_s},
         u"asha@example.in"_s,
         false,
         u"+919812345670"_s},
    };
    // The cases share one server, so the accounts of earlier cases still exist. Each case
    // therefore has a number and an address of its own; reusing one would end in a refusal instead
    // of a link.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(2h);
        auto client = signedIn(c.signIn(*this));
        const IdTokenResult before = runTask(client->getIdTokenResult());
        // One minute sets the time of linking apart from the time of sign-in, otherwise the
        // comparison of `authTime` below could not tell them apart. It also stays under the five
        // minutes at which the next test sees a link refused.
        clock.advance(1min);

        const AuthUser linked = runTask(client->linkWithCredential(c.link(*this)));
        EXPECT_EQ(providerIds(linked), c.providers);
        EXPECT_EQ(linked.email, c.email);
        EXPECT_EQ(linked.emailVerified, c.emailVerified);
        EXPECT_EQ(linked.phoneNumber, c.phone);
        // The uid is compared with the subject of the token issued before the link, which shows
        // that the method joined the existing account and no new one was made.
        EXPECT_EQ(linked.uid, before.claims.value(u"sub").toText());
        EXPECT_EQ(client->currentUser(), linked);
        // Two entries are expected: the one from subscribing and the one from linking. The
        // listener may be told after the task has ended, hence the wait.
        EXPECT_TRUE(waitUntil([&] { return heard.size() == 2 && heard.back() == linked; }));

        // The new token says so at once, and still tells of the first sign-in.
        const IdTokenResult after = runTask(client->getIdTokenResult());
        EXPECT_NE(after.token, before.token);
        EXPECT_EQ(after.claims.value(u"email").toText(), c.email.value_or(QString()));
        EXPECT_EQ(after.claims.value(u"phone_number").toText(), c.phone.value_or(QString()));
        EXPECT_EQ(after.authTime, before.authTime);
    }
    // The linked password signs in to the same account.
    auto other = makeClient();
    // The phone number identifies the account here: a password login that had made or found
    // another account would not carry the number of the third case.
    EXPECT_EQ(
        runTask(other->signInWithEmailAndPassword(u"asha@example.in"_s, kPassword)).phoneNumber,
        u"+919812345670"_s);
}

TEST_F(RestAuthClientLinkingTest, EachRefusalReachesTheCallerAsTheCodeTheScreenKnows)
{
    // Three accounts exist before the table runs: the owner's with a password, one with the other
    // phone and one with Ravi's Google login. The account of `kPhone` is made by the first case's
    // sign-in and reused later. This works only because every change is refused; a case that
    // succeeded would alter the accounts the following cases start from.
    makeOwner();
    {
        // Logins of other accounts.
        auto others = makeClient();
        runTask(others->signInWithCredential(phoneCredential(kOtherPhone)));
        runTask(others->signInWithCredential(googleCredential(u"ravi@example.in"_s)));
    }
    using T = RestAuthClientLinkingTest;
    using Step = std::function<QCoro::Task<>(T &, RestAuthClient &)>;
    const auto link = [](std::function<AuthCredential(T &)> credential) -> Step {
        // The credential is made when the step runs, after the case has signed in, and not while
        // the table is being built. The maker is captured by copy because the parameter it came
        // from is gone by then.
        return [credential](T &t, RestAuthClient &client) {
            return linking(client.linkWithCredential(credential(t)));
        };
    };
    const struct
    {
        const char *name;
        std::function<AuthCredential(T &)> signIn;
        Step change;
        QString code;
    } cases[] = {
        {"a sign-in five minutes old", [](T &t) { return t.phoneCredential(kPhone); },
         [](T &t, RestAuthClient &client) {
             const AuthCredential google = t.googleCredential(kEmail);
             // Time passes after the sign-in and before the link, so at the server the sign-in is
             // exactly five minutes old. That is already too old, so the limit itself is excluded.
             t.clock.advance(5min);
             return linking(client.linkWithCredential(google));
         },
         u"requires-recent-login"_s},
        {"Google on an account that has it",
         [](T &t) { return t.googleCredential(u"ravi@example.in"_s); },
         link([](T &t) { return t.googleCredential(kEmail); }), u"provider-already-linked"_s},
        {"Google that another account signs in with",
         [](T &t) { return t.phoneCredential(kPhone); },
         link([](T &t) { return t.googleCredential(u"ravi@example.in"_s); }),
         u"credential-already-in-use"_s},
        {"Google whose address is another account's",
         [](T &t) { return t.phoneCredential(kPhone); },
         link([](T &t) { return t.googleCredential(kOwnerEmail); }), u"email-already-in-use"_s},
        {"a phone that is another account's",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         link([](T &t) { return t.phoneCredential(kOtherPhone); }), u"credential-already-in-use"_s},
        {"a phone by a wrong code",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         link([](T &t) {
             const AuthCredential right = t.phoneCredential(u"+919812345600"_s);
             // The code is whatever the server sent, so a fixed wrong code could by chance be
             // right. If it is 111111 the step sends 222222, otherwise 111111, and the two can
             // never match.
             return AuthCredential::phone(right.verificationId,
                                          right.smsCode == u"111111"_s ? u"222222"_s : u"111111"_s);
         }),
         u"invalid-verification-code"_s},
        {"a phone by an unknown verification",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         link([](T &) { return AuthCredential::phone(u"unknown"_s, u"123456"_s); }),
         u"invalid-verification-id"_s},
        {"a new phone for an account without one",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         [](T &t, RestAuthClient &client) {
             return client.updatePhoneNumber(t.phoneCredential(u"+919812345600"_s));
         },
         u"no-such-provider"_s},
        {"a password for an account that has one",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         link([](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); }),
         u"provider-already-linked"_s},
        {"a password with another account's address",
         [](T &t) { return t.phoneCredential(kPhone); },
         link([](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); }),
         u"email-already-in-use"_s},
        {"a password of five characters", [](T &t) { return t.phoneCredential(kPhone); },
         link([](T &) { return AuthCredential::emailAndPassword(kEmail, u"12345"_s); }),
         u"weak-password"_s},
        {"a password with an address other than the login email",
         [](T &t) { return t.googleCredential(u"ravi@example.in"_s); },
         link([](T &) { return AuthCredential::emailAndPassword(kEmail, kPassword); }),
         u"verify-email-change-first"_s},
        {"an email change to the same address",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         [](T &, RestAuthClient &client) {
             // Only the case of the letters differs from the login email, so the refusal shows
             // that addresses are compared without regard to case.
             return client.verifyBeforeUpdateEmail(u"OWNER@example.in"_s);
         },
         u"email-unchanged"_s},
        {"an email change to another account's address",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         [](T &, RestAuthClient &client) {
             return client.verifyBeforeUpdateEmail(u"ravi@example.in"_s);
         },
         u"email-already-in-use"_s},
        {"an email change to no address",
         [](T &) { return AuthCredential::emailAndPassword(kOwnerEmail, kPassword); },
         [](T &, RestAuthClient &client) {
             // The address has a dot where the @ belongs.
             return client.verifyBeforeUpdateEmail(u"owner.example.in"_s);
         },
         u"invalid-email"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(2h);
        auto client = signedIn(c.signIn(*this));
        // The user and the number of mails are noted before the change, as the mailbox is shared
        // by all cases and only a difference tells whether this one sent something.
        const std::optional<AuthUser> user = client->currentUser();
        const std::size_t mails = auth->accounts().mails().size();

        const std::optional<AuthException> refused = failure(c.change(*this, *client));
        // Stops the whole test, not just this case, since the lines below read the exception.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), c.code);
        EXPECT_NE(refused->message(), u"The sign-in service could not finish."_s)
            << "every refusal has its own text";
        EXPECT_EQ(client->currentUser(), user) << "the session goes on unchanged";
        EXPECT_EQ(auth->accounts().mails().size(), mails);
        // No event is expected, so there is nothing to wait for; the count is read after settling,
        // when a stray report would have had its chance to arrive. The one entry is from
        // subscribing.
        settle();
        EXPECT_EQ(heard.size(), 1u);
    }
}

TEST_F(RestAuthClientLinkingTest, ANewPhoneTakesOverTheLoginAndTheOldNumberNoLongerSignsIn)
{
    auto client = signedIn(phoneCredential(kPhone));
    const QString uid = client->currentUser()->uid;

    runTask(client->updatePhoneNumber(phoneCredential(kOtherPhone)));
    EXPECT_EQ(client->currentUser()->phoneNumber, kOtherPhone);
    // The list still has a single phone entry: the number was replaced, not added beside the old
    // one.
    EXPECT_EQ(providerIds(*client->currentUser()), QStringList {u"phone"_s});
    EXPECT_TRUE(
        waitUntil([&] { return heard.size() == 2 && heard.back() == client->currentUser(); }));
    EXPECT_EQ(runTask(client->getIdTokenResult()).claims.value(u"phone_number").toText(),
              kOtherPhone);

    // Proving the old number is no longer proving this account.
    const std::optional<AuthException> old
        = failure(client->reauthenticateWithCredential(phoneCredential(kPhone)));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->code(), u"user-mismatch"_s);
    runTask(client->reauthenticateWithCredential(phoneCredential(kOtherPhone)));
    auto elsewhere = makeClient();
    EXPECT_EQ(runTask(elsewhere->signInWithCredential(phoneCredential(kOtherPhone))).uid, uid);
    EXPECT_NE(runTask(elsewhere->signInWithCredential(phoneCredential(kPhone))).uid, uid)
        << "the freed number is a new account's";

    // The credential is refused for its kind, so the text in it does not have to be a real Google
    // token.
    const std::optional<AuthException> notPhone
        = failure(client->updatePhoneNumber(AuthCredential::google(u"a.b.c"_s)));
    ASSERT_TRUE(notPhone);
    EXPECT_EQ(notPhone->code(), u"invalid-credential-kind"_s);
}

TEST_F(RestAuthClientLinkingTest, TheLoginEmailChangesOnlyWhenTheMailedLinkIsOpened)
{
    makeOwner();
    auto client = signedIn(AuthCredential::emailAndPassword(kOwnerEmail, kPassword));
    const AuthUser before = *client->currentUser();

    runTask(client->verifyBeforeUpdateEmail(u"rao@example.in"_s));
    EXPECT_EQ(client->currentUser(), before);
    // Reading the account again from the server shows that the address is unchanged there too, not
    // only in the client's own copy.
    runTask(client->reload());
    EXPECT_EQ(client->currentUser(), before) << "the account waits for the link";

    AdminTool tool = adminTool();
    const std::vector<OutboxMail> mails = tool.mails();
    ASSERT_FALSE(mails.empty());
    // The mail goes to the new address, since opening it is what proves that the user owns that
    // address.
    EXPECT_EQ(mails.back().to, u"rao@example.in"_s);
    const AdminTool::MailLink link = AdminTool::linkOf(mails.back());
    EXPECT_EQ(link.mode, AdminTool::MailLink::Mode::ChangeEmail);
    clock.advance(10min);
    EXPECT_EQ(tool.changeEmail(link), u"rao@example.in"_s);

    // The session outlived the change: a refresh brings the new address to the user.
    runTask(client->reload());
    // A refresh is forced with `true`, because the token in hand was issued before the change and
    // still names the old address.
    const IdTokenResult token = runTask(client->getIdTokenResult(true));
    EXPECT_EQ(client->currentUser()->uid, before.uid);
    EXPECT_EQ(client->currentUser()->email, u"rao@example.in"_s);
    EXPECT_TRUE(client->currentUser()->emailVerified);
    EXPECT_EQ(token.claims.value(u"email").toText(), u"rao@example.in"_s);
    // Only the last entry is compared and not the count, as the reload and the refresh may each
    // report a change.
    EXPECT_TRUE(waitUntil([&] { return heard.back() == client->currentUser(); }));

    auto elsewhere = makeClient();
    EXPECT_EQ(runTask(elsewhere->signInWithEmailAndPassword(u"rao@example.in"_s, kPassword)).uid,
              before.uid);
    const std::optional<AuthException> old
        = failure(elsewhere->signInWithEmailAndPassword(kOwnerEmail, kPassword));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->code(), u"invalid-credential"_s);
    EXPECT_THROW(tool.changeEmail(link), ArgumentError) << "the link works once";
}

} // namespace
} // namespace parvelo::rest_auth_client_linking_test
