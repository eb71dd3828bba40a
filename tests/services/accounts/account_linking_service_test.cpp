#include "services/accounts/account_linking_service.h"

#include "platform/auth/auth_exception.h"
#include "platform/errors.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::account_linking_service_test {
namespace {

using test::FakeAuthClient;
using Call = FakeAuthClient::Call;
using Operation = std::function<QCoro::Task<>(const AccountLinkingService &)>;

const QString uid = u"user-1"_s;
const QString kPhone = u"+919812345678"_s;
const QString kNewPhone = u"+919800000002"_s;

AuthProviderInfo provider(const QString &id)
{
    return {id, std::nullopt, std::nullopt};
}

AuthUser user(std::optional<QString> email, bool verified, QList<AuthProviderInfo> providers,
              std::optional<QString> phone = std::nullopt)
{
    AuthUser u;
    u.uid = uid;
    u.email = std::move(email);
    u.emailVerified = verified;
    u.phoneNumber = std::move(phone);
    u.providerData = std::move(providers);
    return u;
}

AuthUser passwordUser(bool verified)
{
    return user(u"owner@example.in"_s, verified, {provider(u"password"_s)});
}

AuthUser googleUser()
{
    return user(u"owner@example.in"_s, true, {provider(u"google.com"_s)});
}

AuthUser phoneUser()
{
    return user(std::nullopt, false, {provider(u"phone"_s)}, kPhone);
}

const AuthCredential kGoogle = AuthCredential::google(u"google-token-1"_s);
const AuthCredential kPhoneCode = AuthCredential::phone(u"verification-1"_s, u"123456"_s);

/// The code of the AuthException `task` ends with; empty when it succeeds. Any other failure
/// fails the test.
QString failureCode(QCoro::Task<> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const AuthException &e) {
        return e.code();
    }
    return {};
}

QCoro::Task<> withoutUser(QCoro::Task<AuthUser> task)
{
    co_await task;
}

struct RuleCase
{
    const char *name;
    AuthUser user;
    Operation operation;
    /// Empty: the operation succeeds.
    QString error = {};
    int links = 0;
    int phoneUpdates = 0;
    int emailChanges = 0;
    /// What the signed-in user holds afterwards, beyond the counts.
    std::function<void(const FakeAuthClient &)> check = {};
};

class AccountLinkingRules : public ::testing::Test
{
protected:
    FakeAuthClient auth;
};

TEST_F(AccountLinkingRules, EachChangeGoesOnlyWhereTheAccountAllowsIt)
{
    const std::vector<RuleCase> cases {
        {"Google already linked is refused without a call", googleUser(),
         [](const AccountLinkingService &s) { return s.link(uid, kGoogle); },
         u"provider-already-linked"_s},
        {"Google linked to a password account", passwordUser(true),
         [](const AccountLinkingService &s) { return s.link(uid, kGoogle); }, QString(), 1, 0, 0,
         [](const FakeAuthClient &a) {
             EXPECT_TRUE(a.currentUser()->hasProvider(u"google.com"));
             EXPECT_TRUE(a.currentUser()->hasProvider(u"password"));
         }},
        {"password for the verified email, typed in other case with blanks", googleUser(),
         [](const AccountLinkingService &s) {
             return s.linkEmailPassword(uid, u"  Owner@Example.IN "_s, u" secret 1 "_s);
         },
         QString(), 1, 0, 0,
         [](const FakeAuthClient &a) {
             const AuthCredential given = a.givenCredentials(Call::link).value(0);
             EXPECT_EQ(given.kind, AuthCredential::Kind::Password);
             EXPECT_EQ(given.email, u"Owner@Example.IN"_s) << "trimmed, as typed";
             EXPECT_EQ(given.password, u" secret 1 "_s) << "the password is never trimmed";
             EXPECT_TRUE(a.currentUser()->hasProvider(u"password"));
         }},
        {"password for an unverified email",
         user(u"owner@example.in"_s, false, {provider(u"google.com"_s)}),
         [](const AccountLinkingService &s) {
             return s.linkEmailPassword(uid, u"owner@example.in"_s, u"secret1"_s);
         },
         u"verify-email-first"_s},
        {"password for another address than the login email", googleUser(),
         [](const AccountLinkingService &s) {
             return s.linkEmailPassword(uid, u"other@example.in"_s, u"secret1"_s);
         },
         u"verify-email-change-first"_s},
        {"an address without a dot after the at sign, before the other checks", googleUser(),
         [](const AccountLinkingService &s) {
             return s.linkEmailPassword(uid, u"other@example"_s, u"secret1"_s);
         },
         u"invalid-email"_s},
        {"password and email for an account without email", phoneUser(),
         [](const AccountLinkingService &s) {
             return s.linkEmailPassword(uid, u" asha@example.in"_s, u"secret1"_s);
         },
         QString(), 1, 0, 0,
         [](const FakeAuthClient &a) {
             EXPECT_EQ(a.currentUser()->email, std::optional<QString>(u"asha@example.in"_s));
             EXPECT_FALSE(a.currentUser()->emailVerified);
             EXPECT_TRUE(a.currentUser()->hasProvider(u"phone"));
         }},
        {"email change without a login email", phoneUser(),
         [](const AccountLinkingService &s) {
             return s.requestEmailChange(uid, u"asha@example.in"_s);
         },
         u"link-email-first"_s},
        {"email change to the same address in other case", passwordUser(true),
         [](const AccountLinkingService &s) {
             return s.requestEmailChange(uid, u" OWNER@example.in "_s);
         },
         u"email-unchanged"_s},
        {"email change to something that is no address", passwordUser(true),
         [](const AccountLinkingService &s) { return s.requestEmailChange(uid, u"owner@"_s); },
         u"invalid-email"_s},
        {"email change mails the trimmed new address and changes nothing yet", passwordUser(false),
         [](const AccountLinkingService &s) {
             return s.requestEmailChange(uid, u" new@example.in "_s);
         },
         QString(), 0, 0, 1,
         [](const FakeAuthClient &a) {
             EXPECT_EQ(a.emailChangeMails().value(0).newEmail, u"new@example.in"_s);
             EXPECT_EQ(a.currentUser()->email, std::optional<QString>(u"owner@example.in"_s));
         }},
        {"a new number replaces the linked phone and links nothing", phoneUser(),
         [](const AccountLinkingService &s) { return s.savePhone(uid, kPhoneCode); }, QString(), 0,
         1, 0,
         [](const FakeAuthClient &a) {
             EXPECT_EQ(a.currentUser()->phoneNumber, std::optional<QString>(kNewPhone));
         }},
        {"a number is linked to an account without phone", passwordUser(true),
         [](const AccountLinkingService &s) { return s.savePhone(uid, kPhoneCode); }, QString(), 1,
         0, 0,
         [](const FakeAuthClient &a) {
             EXPECT_TRUE(a.currentUser()->hasProvider(u"phone"));
             EXPECT_EQ(a.currentUser()->phoneNumber, std::optional<QString>(kNewPhone));
         }},
        {"no verification mail without email", phoneUser(),
         [](const AccountLinkingService &s) { return s.sendVerification(uid); }},
        {"no verification mail for a verified email", passwordUser(true),
         [](const AccountLinkingService &s) { return s.sendVerification(uid); }},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeAuthClient fake;
        fake.setUser(c.user);
        fake.addPhoneCredential(kPhoneCode, kNewPhone);
        const AccountLinkingService service(fake);
        EXPECT_EQ(failureCode(c.operation(service)), c.error);
        EXPECT_EQ(fake.calls(Call::link), c.links);
        EXPECT_EQ(fake.calls(Call::updatePhone), c.phoneUpdates);
        EXPECT_EQ(fake.calls(Call::verifyBeforeUpdateEmail), c.emailChanges);
        EXPECT_EQ(fake.calls(Call::sendEmailVerification), 0);
        if (c.check)
            c.check(fake);
    }
}

TEST_F(AccountLinkingRules, EveryOperationIsBoundToTheExpectedUser)
{
    const std::vector<std::pair<const char *, Operation>> operations {
        {"refresh", [](const AccountLinkingService &s) { return withoutUser(s.refresh(uid)); }},
        {"link", [](const AccountLinkingService &s) { return s.link(uid, kGoogle); }},
        {"savePhone", [](const AccountLinkingService &s) { return s.savePhone(uid, kPhoneCode); }},
        {"requestEmailChange",
         [](const AccountLinkingService &s) {
             return s.requestEmailChange(uid, u"new@example.in"_s);
         }},
    };
    AuthUser other = user(u"other@example.in"_s, true, {provider(u"password"_s)});
    other.uid = u"user-2"_s;
    auth.setUser(other);
    const AccountLinkingService service(auth);
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureCode(operation(service)), u"user-mismatch"_s);
    }
    auth.setCurrentUser(std::nullopt);
    try {
        service.requireUser(uid);
        ADD_FAILURE() << "nobody is signed in";
    } catch (const AuthException &e) {
        EXPECT_EQ(e.code(), u"user-mismatch"_s);
        EXPECT_EQ(e.message(), u"Your session changed. Close this screen and sign in again."_s);
    }
    EXPECT_EQ(auth.calls(Call::reload) + auth.calls(Call::link) + auth.calls(Call::updatePhone)
                  + auth.calls(Call::verifyBeforeUpdateEmail),
              0);
}

TEST_F(AccountLinkingRules, ASignOutDuringALinkEndsItAsAChangeOfUser)
{
    auth.setUser(phoneUser());
    auth.hold(Call::updatePhone);
    const AccountLinkingService service(auth);
    const auto probe = test::startTask(service.savePhone(uid, kPhoneCode));
    ASSERT_TRUE(waitUntil([&] { return auth.waiting(Call::updatePhone) == 1; }));
    auth.setCurrentUser(std::nullopt);
    auth.release(Call::updatePhone);
    ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
    try {
        probe->result();
        ADD_FAILURE() << "the save went through";
    } catch (const AuthException &e) {
        EXPECT_EQ(e.code(), u"user-mismatch"_s);
    }
    auth.setCurrentUser(uid);
    EXPECT_EQ(auth.currentUser()->phoneNumber, std::optional<QString>(kPhone));
}

TEST(AccountLinkingMessage, TellsEachFailureByItsCodeAlone)
{
    const QString anotherAccount
        = u"This login belongs to another account. Sign in with that account's original method. "
          u"No accounts or business data were merged."_s;
    const QString connection
        = u"Could not finish. Check your connection, refresh login methods and retry."_s;
    const struct
    {
        std::exception_ptr error;
        QString text;
    } cases[] = {
        {std::make_exception_ptr(AuthException(u"credential-already-in-use"_s, u"raw"_s)),
         anotherAccount},
        {std::make_exception_ptr(AuthException(u"account-exists-with-different-credential"_s, {})),
         anotherAccount},
        {std::make_exception_ptr(AuthException(u"requires-recent-login"_s, u"raw"_s)),
         u"Please verify your identity again and retry."_s},
        {std::make_exception_ptr(AuthException(u"user-mismatch"_s, {})),
         u"Your session changed. Close this screen and sign in again."_s},
        {std::make_exception_ptr(AuthException(u"code-expired"_s, {})),
         u"The SMS code expired. Request a new code."_s},
        {std::make_exception_ptr(AuthException(u"desktop-auth-timeout"_s, u"raw"_s)),
         u"Browser verification expired. Return here and try again."_s},
        {std::make_exception_ptr(AuthException(u"user-disabled"_s, {})),
         u"Your session is no longer valid. Sign in again before changing login details."_s},
        {std::make_exception_ptr(AuthException(u"user-not-found"_s, u"There is no account."_s)),
         u"Could not finish. Refresh login methods and retry. (user-not-found)"_s},
        {std::make_exception_ptr(StateError(u"The store is closed."_s)), connection},
        {std::make_exception_ptr(std::runtime_error("socket")), connection},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AccountLinkingService::message(c.error), c.text);
    }
}

} // namespace
} // namespace parvelo::account_linking_service_test
