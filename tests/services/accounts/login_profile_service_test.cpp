/*
 * Checks the step that prepares a profile after sign-in: prepare sends the chosen side to the back
 * end as "bootstrapProfile" and returns the role from the reply. The fixture joins the service to
 * a scripted back end and a fake auth client with a staff user signed in. The tests follow the
 * call in order: somebody must be signed in before it is sent, the session must be the same when
 * it returns, and the reply must hold a profile that can be routed. Errors of the back end pass
 * through unchanged.
 */
#include "services/accounts/login_profile_service.h"

#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/fakes/fake_auth_client.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::login_profile_service_test {
namespace {

using namespace test;

const QString kInvalidProfile
    = u"The server returned an invalid profile. Please contact support."_s;
const QString kSessionChanged = u"Your session changed. Please sign in again."_s;

/// The back end as a script: records each call, runs `during` while the call is on its way
/// (as the user could act meanwhile), then answers with `reply` or `failure`.
struct BackEnd
{
    std::vector<std::pair<QString, ValueMap>> calls;
    std::function<void()> during;
    ValueMap reply;
    std::optional<SecureApiException> failure;
};

// Records the call first, so that even a refused one can be counted, then lets during act on the
// session before reply or failure is delivered. The throw happens inside the coroutine and so
// reaches the service when it awaits the task.
QCoro::Task<ValueMap> answer(std::shared_ptr<BackEnd> backEnd, QString action, ValueMap payload)
{
    backEnd->calls.emplace_back(std::move(action), std::move(payload));
    if (backEnd->during)
        backEnd->during();
    if (backEnd->failure)
        throw *backEnd->failure;
    ValueMap reply = backEnd->reply;
    co_return reply;
}

// Builds a user whose phone number, if given, stands both in phoneNumber and in a "phone" provider
// entry, so that the two agree. Without a number there is no provider entry at all.
AuthUser user(const QString &uid, std::optional<QString> phone = std::nullopt)
{
    AuthUser signedIn;
    signedIn.uid = uid;
    signedIn.phoneNumber = phone;
    if (phone)
        signedIn.providerData.append({u"phone"_s, std::nullopt, phone});
    return signedIn;
}

class LoginProfileServiceTest : public ::testing::Test
{
protected:
    LoginProfileServiceTest()
        : service(auth, [backEnd = backEnd](QString action, ValueMap payload) {
            return answer(backEnd, std::move(action), std::move(payload));
        })
    {
        auth.setUser(user(u"staff-1"_s, u"+919800000002"_s));
    }

    QString prepare(bool customerLogin = false) { return runTask(service.prepare(customerLogin)); }

    FakeAuthClient auth;
    std::shared_ptr<BackEnd> backEnd = std::make_shared<BackEnd>();
    // Declared last because its initializer uses auth and copies backEnd, and members are built in
    // the order of their declaration.
    LoginProfileService service;
};

TEST_F(LoginProfileServiceTest, SendsTheChosenSideAndReturnsTheRoleOfAUsableReply)
{
    struct Case
    {
        const char *name;
        ValueMap reply;
        bool customerLogin;
    };
    // The status must be a text, but its content is not judged: blocked and even an empty one are
    // accepted. A business id is required of staff only, so the owner may lack it and the lab
    // account may carry the number 7.
    const std::vector<Case> cases {
        {"owner without a business id",
         {{u"role"_s, u"owner"_s}, {u"status"_s, u"pending_registration"_s}},
         false},
        {"staff of a business",
         {{u"role"_s, u"staff"_s}, {u"status"_s, u"active"_s}, {u"businessId"_s, u"owner-1"_s}},
         false},
        {"customer on the customer side", {{u"role"_s, u"customer"_s}, {u"status"_s, u""_s}}, true},
        {"older pharmacy account",
         {{u"role"_s, u"pharmacy"_s}, {u"status"_s, u"blocked"_s}},
         false},
        {"older lab account with extra fields",
         {{u"role"_s, u"pathology"_s}, {u"status"_s, u"active"_s}, {u"businessId"_s, 7}},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backEnd->calls.clear();
        backEnd->reply = c.reply;
        EXPECT_EQ(prepare(c.customerLogin), c.reply[u"role"].text());
        ASSERT_EQ(backEnd->calls.size(), 1u);
        EXPECT_EQ(backEnd->calls[0].first, u"bootstrapProfile"_s);
        // Compares the whole payload, so an additional field would fail as well.
        EXPECT_EQ(backEnd->calls[0].second, ValueMap({{u"customerLogin"_s, c.customerLogin}}));
    }
}

TEST_F(LoginProfileServiceTest, ARepliedProfileThatCannotBeRoutedIsRefused)
{
    // A null argument leaves the key out, which gives the missing-id case; an empty text is
    // inserted and tests a present but useless id.
    const auto staff = [](Value businessId) {
        ValueMap reply {{u"role"_s, u"staff"_s}, {u"status"_s, u"active"_s}};
        if (!businessId.isNull())
            reply.insert(u"businessId"_s, businessId);
        return reply;
    };
    // Covers three rules: the role must match a known one exactly, letter case included; the
    // status must be present and a text; and a staff business id must be a non-empty text without
    // a slash, so owner-1 passes and owner-1/x does not.
    const std::vector<std::pair<const char *, ValueMap>> cases {
        {"empty reply", {}},
        {"unknown role", {{u"role"_s, u"admin"_s}, {u"status"_s, u"active"_s}}},
        {"role in other letter case", {{u"role"_s, u"Owner"_s}, {u"status"_s, u"active"_s}}},
        {"role not text", {{u"role"_s, 1}, {u"status"_s, u"active"_s}}},
        {"status missing", {{u"role"_s, u"owner"_s}}},
        {"status a number", {{u"role"_s, u"owner"_s}, {u"status"_s, 1}}},
        {"status null", {{u"role"_s, u"customer"_s}, {u"status"_s, Value()}}},
        {"staff without business id", staff(Value())},
        {"staff with empty business id", staff(u""_s)},
        {"staff with a path as business id", staff(u"owner-1/x"_s)},
        {"staff with a number as business id", staff(42)},
    };
    for (const auto &[name, reply] : cases) {
        SCOPED_TRACE(name);
        backEnd->reply = reply;
        EXPECT_EQ(thrownMessage<StateError>([&] { prepare(); }), kInvalidProfile.toStdString());
    }
}

TEST_F(LoginProfileServiceTest, NobodySignedInSendsNothing)
{
    auth.setUser(std::nullopt);
    EXPECT_EQ(thrownMessage<StateError>([&] { prepare(); }), "Please sign in again.");
    // The check for a user comes before the call, so the back end never hears of the attempt.
    EXPECT_TRUE(backEnd->calls.empty());
}

TEST_F(LoginProfileServiceTest, AChangeOfAccountWhileTheBackEndWorksFails)
{
    backEnd->reply
        = {{u"role"_s, u"staff"_s}, {u"status"_s, u"active"_s}, {u"businessId"_s, u"owner-1"_s}};
    // The second case keeps the phone number and changes the uid, the third does the reverse.
    // Comparing just one of the two would let a changed session through.
    const std::vector<std::pair<const char *, std::optional<AuthUser>>> cases {
        {"signed out", std::nullopt},
        {"another account", user(u"customer-9"_s, u"+919800000002"_s)},
        {"new phone number", user(u"staff-1"_s, u"+919800000003"_s)},
        {"phone number removed", user(u"staff-1"_s)},
    };
    for (const auto &[name, changed] : cases) {
        SCOPED_TRACE(name);
        // The previous round left a changed account behind, so the original one is put back before
        // the call starts.
        auth.setUser(user(u"staff-1"_s, u"+919800000002"_s));
        backEnd->during = [this, changed = changed] { auth.setUser(changed); };
        EXPECT_EQ(thrownMessage<StateError>([&] { prepare(); }), kSessionChanged.toStdString());
    }

    // The same uid and number signing in again in between is the same session.
    auth.setUser(user(u"staff-1"_s, u"+919800000002"_s));
    // The user is set anew but with equal values, so the service has to compare uid and number,
    // not notice that something was set.
    backEnd->during = [this] { auth.setUser(user(u"staff-1"_s, u"+919800000002"_s)); };
    EXPECT_EQ(prepare(), u"staff"_s);
}

TEST_F(LoginProfileServiceTest, ARefusalOfTheBackEndReachesTheCallerUnchanged)
{
    // The code is checked as well as the message, since a caller may need it to tell refusals
    // apart.
    backEnd->failure = SecureApiException(u"Your account is blocked."_s, u"permission-denied"_s);
    try {
        prepare();
        FAIL() << "the preparation should have failed";
    } catch (const SecureApiException &error) {
        EXPECT_EQ(error.message(), u"Your account is blocked."_s);
        EXPECT_EQ(error.code(), u"permission-denied"_s);
    }
}

} // namespace
} // namespace parvelo::login_profile_service_test
