/*
 * Checks which account changes the linking service allows, what it sends for them and which
 * failure it reports, by running the same tests over each backend in `test::LinkingBackends`. A
 * test puts an account in a starting state with start(), builds a service on the backend's client,
 * runs an operation, and then reads the call counts and the account as the auth service holds it.
 * Tests that loop over rows close each row with nextRow(), because the counts are expected from
 * zero in the next. The last test needs no backend: it maps exceptions to the sentences shown to
 * the user.
 */
#include "services/accounts/account_linking_service.h"

#include "platform/auth/auth_exception.h"
#include "platform/errors.h"
#include "support/async/run_task.h"
#include "support/fixtures/accounts/account_linking_backends.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::account_linking_service_test {
namespace {

using Call = test::AuthCall;
using test::LinkingStart;
using test::LinkingSubject;
using Operation
    = std::function<QCoro::Task<>(const AccountLinkingService &, const LinkingSubject &)>;

const QString kPhone = u"+919812345678"_s;
// The savePhone rows pass the subject's `newPhone` and expect to find this number on the account.
// It has to differ from kPhone, or a replaced number could not be told from the old one.
const QString kNewPhone = test::linkingNewPhone;
const QString kOwner = u"owner@example.in"_s;

LinkingStart passwordUser(bool verified)
{
    // The values are the provider, the email, whether it is verified, and the phone number, in
    // that order.
    return {u"password"_s, kOwner, verified, std::nullopt};
}

LinkingStart googleUser(bool verified = true)
{
    return {u"google.com"_s, kOwner, verified, std::nullopt};
}

LinkingStart phoneUser()
{
    // There is no email here, so the verified flag is false. Rows that start from this account
    // reach the paths for a missing login email.
    return {u"phone"_s, std::nullopt, false, kPhone};
}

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

// Lets a refresh, which returns a user, stand in the same table as operations that return nothing.
// A failure of the task passes through to the caller.
QCoro::Task<> withoutUser(QCoro::Task<AuthUser> task)
{
    co_await task;
}

// One starting account, one operation and what must come of it. The counts default to zero, so a
// row that names only an error also demands that none of the four counted calls was made. Rows
// fill the fields by position: `QString(), 1, 0, 0, 0` means success with one link and no phone
// update, email change or verification mail. A field added in the middle would shift every longer
// row.
struct RuleCase
{
    const char *name;
    LinkingStart start;
    Operation operation;
    /// Empty: the operation succeeds.
    QString error = {};
    int links = 0;
    int phoneUpdates = 0;
    int emailChanges = 0;
    int verificationMails = 0;
    /// The account as the auth service holds it afterwards, and what was sent to it.
    std::function<void(const AuthUser &, const test::LinkingSent &)> check = {};
};

const std::vector<RuleCase> &ruleCases()
{
    // Built on first use and then shared by the runs over all backends, so a row must not keep
    // state between runs.
    static const std::vector<RuleCase> cases {
        {"Google already linked is refused without a call", googleUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // The account starts with google.com among its providers, so the service refuses by
             // itself and the link count stays zero.
             return s.link(u.uid, u.google);
         },
         u"provider-already-linked"_s},
        {"Google linked to a password account", passwordUser(true),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.link(u.uid, u.google);
         },
         QString(), 1, 0, 0, 0,
         [](const AuthUser &account, const test::LinkingSent &) {
             EXPECT_TRUE(account.hasProvider(u"google.com"));
             EXPECT_TRUE(account.hasProvider(u"password"));
         }},
        {"Google linked to an account without email gives it the Google address, verified",
         phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // The phone account starts without an email and unverified. The link must bring both
             // the Google address and its verified state, without adding a password login.
             return s.link(u.uid, u.google);
         },
         QString(), 1, 0, 0, 0,
         [](const AuthUser &account, const test::LinkingSent &) {
             EXPECT_EQ(account.email, std::optional<QString>(test::linkingGoogleEmail));
             EXPECT_TRUE(account.emailVerified);
             EXPECT_TRUE(account.hasProvider(u"google.com"));
             EXPECT_TRUE(account.hasProvider(u"phone"));
             EXPECT_FALSE(account.hasProvider(u"password"));
         }},
        {"password for the verified email, typed in other case with blanks", googleUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.linkEmailPassword(u.uid, u"  Owner@Example.IN "_s, u" secret 1 "_s);
         },
         QString(), 1, 0, 0, 0,
         [](const AuthUser &account, const test::LinkingSent &sent) {
             // Guards the dereferences below. A failed ASSERT leaves only this lambda; the row
             // loop goes on.
             ASSERT_TRUE(sent.password);
             EXPECT_EQ(sent.password->email, u"Owner@Example.IN"_s) << "trimmed, as typed";
             EXPECT_EQ(sent.password->password, u" secret 1 "_s) << "never trimmed";
             EXPECT_TRUE(account.hasProvider(u"password"));
             EXPECT_EQ(account.email, std::optional<QString>(kOwner));
             EXPECT_TRUE(account.emailVerified);
         }},
        {"password for an unverified email", googleUser(false),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // The address matches the login email, so the refusal can come only from its being
             // unverified.
             return s.linkEmailPassword(u.uid, u"owner@example.in"_s, u"secret1"_s);
         },
         u"verify-email-first"_s},
        {"password for another address than the login email", googleUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // The login email is verified and the typed address well formed, so only the
             // difference between the two is left to refuse.
             return s.linkEmailPassword(u.uid, u"other@example.in"_s, u"secret1"_s);
         },
         u"verify-email-change-first"_s},
        {"an address without a dot after the at sign, before the other checks", googleUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // This address also differs from the login email, which alone would give
             // verify-email-change-first. Getting invalid-email instead shows that the form of the
             // address is checked earlier.
             return s.linkEmailPassword(u.uid, u"other@example"_s, u"secret1"_s);
         },
         u"invalid-email"_s},
        {"an address without a dot after the at sign, where a password could be added", phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // Without a login email there is nothing to compare with or to verify, so the form of
             // the address is the only thing that can stop this call.
             return s.linkEmailPassword(u.uid, u"asha@example"_s, u"secret1"_s);
         },
         u"invalid-email"_s},
        {"password and email for an account without email", phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.linkEmailPassword(u.uid, u" Asha@Example.in"_s, u"secret1"_s);
         },
         QString(), 1, 0, 0, 0,
         [](const AuthUser &account, const test::LinkingSent &) {
             EXPECT_EQ(account.email, std::optional<QString>(u"asha@example.in"_s));
             EXPECT_FALSE(account.emailVerified);
             EXPECT_TRUE(account.hasProvider(u"password"));
             EXPECT_TRUE(account.hasProvider(u"phone"));
         }},
        {"email change without a login email", phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // An account without an email has nothing to change; it must first gain one by
             // linking.
             return s.requestEmailChange(u.uid, u"asha@example.in"_s);
         },
         u"link-email-first"_s},
        {"email change to the same address in other case", passwordUser(true),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.requestEmailChange(u.uid, u" OWNER@example.in "_s);
         },
         u"email-unchanged"_s},
        {"email change to something that is no address", passwordUser(true),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.requestEmailChange(u.uid, u"owner@"_s);
         },
         u"invalid-email"_s},
        {"email change mails the trimmed new address and changes nothing yet", passwordUser(false),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.requestEmailChange(u.uid, u" New@Example.in "_s);
         },
         QString(), 0, 0, 1, 0,
         [](const AuthUser &account, const test::LinkingSent &sent) {
             EXPECT_EQ(sent.emailChangesTo, QStringList({u"new@example.in"_s}));
             EXPECT_EQ(account.email, std::optional<QString>(kOwner));
         }},
        {"a new number replaces the linked phone and links nothing", phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // The account already has a phone, so savePhone has to update it: one phone update
             // and no link. The same method on an account without a phone, in the next row, makes
             // one link and no update.
             return s.savePhone(u.uid, u.newPhone);
         },
         QString(), 0, 1, 0, 0,
         [](const AuthUser &account, const test::LinkingSent &) {
             EXPECT_EQ(account.phoneNumber, std::optional<QString>(kNewPhone));
             EXPECT_TRUE(account.hasProvider(u"phone"));
         }},
        {"a number is linked to an account without phone", passwordUser(true),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.savePhone(u.uid, u.newPhone);
         },
         QString(), 1, 0, 0, 0,
         [](const AuthUser &account, const test::LinkingSent &) {
             EXPECT_TRUE(account.hasProvider(u"phone"));
             EXPECT_TRUE(account.hasProvider(u"password"));
             EXPECT_EQ(account.phoneNumber, std::optional<QString>(kNewPhone));
         }},
        {"no verification mail without email", phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // No error and no counts are given, so the operation must succeed without doing
             // anything. A missing email is not treated as a failure.
             return s.sendVerification(u.uid);
         }},
        {"no verification mail for a verified email", passwordUser(true),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.sendVerification(u.uid);
         }},
        {"a verification mail for an unverified email", passwordUser(false),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // The only row with a verification mail: the account has an email and it is not yet
             // verified.
             return s.sendVerification(u.uid);
         },
         QString(), 0, 0, 0, 1},
    };
    return cases;
}

/// The rules over each auth service: the fake the screen tests script, and the local auth
/// server that the program talks to over loopback.
template<class Backend>
class AccountLinkingRules : public Backend
{ };

// Each TYPED_TEST below runs once for every type in the list. Inside them the backend's members
// need `this->`, because they belong to a base class that depends on the type parameter.
TYPED_TEST_SUITE(AccountLinkingRules, test::LinkingBackends, test::LinkingBackendName);

TYPED_TEST(AccountLinkingRules, EachChangeGoesOnlyWhereTheAccountAllowsIt)
{
    for (const RuleCase &c : ruleCases()) {
        SCOPED_TRACE(c.name);
        const LinkingSubject subject = this->start(c.start);
        // Made after start(), so that it works on the client signed in for this row.
        const AccountLinkingService service(this->client());
        // failureCode runs the operation to its end, so the counts below are final. An expected
        // empty code means success.
        EXPECT_EQ(failureCode(c.operation(service, subject)), c.error);
        EXPECT_EQ(this->calls(Call::link), c.links);
        EXPECT_EQ(this->calls(Call::updatePhone), c.phoneUpdates);
        EXPECT_EQ(this->calls(Call::verifyBeforeUpdateEmail), c.emailChanges);
        EXPECT_EQ(this->calls(Call::sendEmailVerification), c.verificationMails);
        // The four counts cover just four kinds of call. When all are expected to be zero, the
        // total is checked as well, so that a call of some other kind cannot slip through. This
        // holds for refusals and for rows that succeed by doing nothing.
        if (!c.links && !c.phoneUpdates && !c.emailChanges && !c.verificationMails) {
            EXPECT_EQ(this->allCalls(), 0) << "a refusal of the service's own asks nobody";
        }
        // Rows that end in a refusal leave this empty, and calling an empty std::function throws.
        if (c.check)
            c.check(this->account(subject.uid), this->sent());
        this->nextRow();
    }
}

TYPED_TEST(AccountLinkingRules, EveryOperationIsBoundToTheExpectedUser)
{
    // The operations that take an expected uid and run as tasks. The table is kept by hand: a new
    // operation of the service is covered only once it is added here.
    const std::vector<std::pair<const char *, Operation>> operations {
        {"refresh",
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return withoutUser(s.refresh(u.uid));
         }},
        {"sendVerification",
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.sendVerification(u.uid);
         }},
        {"link",
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.link(u.uid, u.google);
         }},
        {"savePhone",
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.savePhone(u.uid, u.newPhone);
         }},
        {"linkEmailPassword",
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.linkEmailPassword(u.uid, u"owner@example.in"_s, u"secret1"_s);
         }},
        {"requestEmailChange",
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.requestEmailChange(u.uid, u"new@example.in"_s);
         }},
    };
    const struct
    {
        const char *name;
        /// Leaves the client signed in as someone else than the expected user, or as nobody.
        std::function<void(AccountLinkingRules<TypeParam> &)> change;
    } situations[] = {
        {"another account signed in",
         [](AccountLinkingRules<TypeParam> &t) {
             // A second start() within the row leaves the client signed in as this other account,
             // while `expected` still carries the uid of the first.
             t.start({u"password"_s, u"other@example.in"_s, false, std::nullopt});
         }},
        {"nobody signed in", [](AccountLinkingRules<TypeParam> &t) { t.signOut(); }},
    };
    for (const auto &situation : situations) {
        SCOPED_TRACE(situation.name);
        // Unverified, so that even sendVerification would otherwise ask the service.
        const LinkingSubject expected = this->start(passwordUser(false));
        const AccountLinkingService service(this->client());
        // The same uid is accepted before the change, so the refusals that follow come from the
        // change of user and not from a wrong uid.
        EXPECT_EQ(service.requireUser(expected.uid).email, std::optional<QString>(kOwner));
        situation.change(*this);
        for (const auto &[name, operation] : operations) {
            // Nested in the trace of the situation, so a failure prints both names.
            SCOPED_TRACE(name);
            EXPECT_EQ(failureCode(operation(service, expected)), u"user-mismatch"_s);
        }
        try {
            service.requireUser(expected.uid);
            ADD_FAILURE() << "the expected user is not signed in";
        } catch (const AuthException &e) {
            EXPECT_EQ(e.code(), u"user-mismatch"_s);
            EXPECT_EQ(e.message(), u"Your session changed. Close this screen and sign in again."_s);
        }
        // One total over all the operations of this situation: the uid has to be checked before
        // the auth service is asked for anything.
        EXPECT_EQ(this->allCalls(), 0);
        this->nextRow();
    }
}

TYPED_TEST(AccountLinkingRules, AnEmailChangeTakesEffectOnlyThroughItsLink)
{
    const LinkingSubject subject = this->start(passwordUser(true));
    const AccountLinkingService service(this->client());
    test::runTask(service.requestEmailChange(subject.uid, u"New@Example.in"_s));
    test::runTask(service.requestEmailChange(subject.uid, u"later@example.in"_s));
    // Asking alone moves nothing; the account still has its first address after two requests.
    EXPECT_EQ(this->account(subject.uid).email, std::optional<QString>(kOwner));

    ASSERT_TRUE(this->openEmailChangeLink(0));
    // Read from the auth service, not from the client. Opening the link proves the new address, so
    // it counts as verified, and the password login stays.
    const AuthUser changed = this->account(subject.uid);
    EXPECT_EQ(changed.email, std::optional<QString>(u"new@example.in"_s));
    EXPECT_TRUE(changed.emailVerified);
    EXPECT_TRUE(changed.hasProvider(u"password"));
    EXPECT_FALSE(this->openEmailChangeLink(0)) << "a link works once";
    EXPECT_FALSE(this->openEmailChangeLink(1)) << "asked from an address the account has left";
    EXPECT_EQ(this->account(subject.uid).email, std::optional<QString>(u"new@example.in"_s));

    // The link was opened outside the service, so the change is brought to the client by a
    // refresh. The uid is still the same, which is why the check of the expected user lets it
    // through.
    const AuthUser refreshed = test::runTask(service.refresh(subject.uid));
    EXPECT_EQ(refreshed.email, std::optional<QString>(u"new@example.in"_s));
    EXPECT_TRUE(refreshed.emailVerified);
}

// Signs the user out while a change is under way. The operation must end in user-mismatch and ask
// for nothing further, whether or not the change itself went through.
TYPED_TEST(AccountLinkingRules, ASignOutDuringALinkEndsItAsAChangeOfUser)
{
    const struct
    {
        const char *name;
        LinkingStart start;
        Operation operation;
        Call call;
        /// Whether the account has the change.
        std::function<bool(const AuthUser &)> changed;
    } cases[] = {
        {"a new number for the login phone", phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             // The account starts with kPhone, so finding kNewPhone on it later shows that this
             // call took effect.
             return s.savePhone(u.uid, u.newPhone);
         },
         Call::updatePhone,
         [](const AuthUser &account) { return account.phoneNumber == kNewPhone; }},
        {"Google", passwordUser(true),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.link(u.uid, u.google);
         },
         Call::link, [](const AuthUser &account) { return account.hasProvider(u"google.com"); }},
        {"an email and password", phoneUser(),
         [](const AccountLinkingService &s, const LinkingSubject &u) {
             return s.linkEmailPassword(u.uid, u"asha@example.in"_s, u"secret1"_s);
         },
         Call::link, [](const AuthUser &account) { return account.hasProvider(u"password"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LinkingSubject subject = this->start(c.start);
        const AccountLinkingService service(this->client());
        // The operation is handed over as a function and not as a started task, so the backend
        // decides when it begins relative to the sign-out.
        const auto probe
            = this->signOutDuring(c.call, [&] { return c.operation(service, subject); });
        // Stops the test when the operation hangs, since the result below is read only from a
        // finished probe.
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        try {
            probe->result();
            ADD_FAILURE() << "the change ended as if nothing had happened";
        } catch (const AuthException &e) {
            EXPECT_EQ(e.code(), u"user-mismatch"_s);
        }
        // Lets late work finish, so that a follow-up call would show in the counts below.
        settle();
        // Together with the total below this says that the single call made was the change itself:
        // no second try and no reading of the account after it.
        EXPECT_EQ(this->calls(c.call), 1);
        EXPECT_EQ(this->allCalls(), 1) << "nothing more was asked for anybody";
        // An answer that comes in after the sign-out must not bring the user back into the client.
        EXPECT_FALSE(this->client().currentUser());
        // The user is told to close the screen either way; what the account holds depends on
        // whether the call had reached the service.
        EXPECT_EQ(c.changed(this->account(subject.uid)), TypeParam::callArrivesBeforeSignOut);
        this->nextRow();
    }
}

// Checks the sentence for each kind of failure. Several exceptions carry a text such as "raw" that
// must not appear in the result, so passing the exception's own message on to the user would fail
// here.
TEST(AccountLinkingMessage, TellsEachFailureByItsCodeAlone)
{
    const QString anotherAccount
        = u"This login belongs to another account. Sign in with that account's original method. "
          u"No accounts or business data were merged."_s;
    // Used for errors that are not an AuthException, such as StateError or a std::runtime_error.
    // They have no code to show, so the advice is general.
    const QString connection
        = u"Could not finish. Check your connection, refresh login methods and retry."_s;
    // Two codes share the text about another account. user-not-found stands for a code without a
    // sentence of its own: it gets a general text with the code in brackets, and its message is
    // dropped.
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
        // The rows have no names, so the expected text marks the failing one.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AccountLinkingService::message(c.error), c.text);
    }
}

} // namespace
} // namespace parvelo::account_linking_service_test
