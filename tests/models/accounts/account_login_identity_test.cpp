/*
 * Checks what an AccountLoginIdentity takes from a signed-in AuthUser and which of those details
 * may go into a profile. fromUser uses the list of linked providers to decide on the password,
 * Google and phone methods, and carries the email over as it stands. verifiedProfileFields then
 * trims the details and leaves out blank ones and an unverified email. The last test runs both
 * steps in a row.
 */
#include "models/accounts/account_login_identity.h"

#include "platform/auth/auth_user.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::account_login_identity_test {
namespace {

// Leaves the provider's two optional details empty, because the tests here vary nothing but the
// id.
AuthProviderInfo provider(const QString &id)
{
    return AuthProviderInfo {id, std::nullopt, std::nullopt};
}

// Every case gives the user the same phone number, so the expected phone depends on the provider
// list alone: it is kept when the phone provider is linked and dropped otherwise.
TEST(AccountLoginIdentity, FromUserTakesTheLinkedMethodsOnly)
{
    struct Case
    {
        const char *name;
        QList<AuthProviderInfo> providers;
        std::optional<QString> phone;
        bool hasPassword;
        bool hasGoogle;
    };
    const Case cases[] = {
        {"no providers", {}, std::nullopt, false, false},
        {"password", {provider(u"password"_s)}, std::nullopt, true, false},
        {"google", {provider(u"google.com"_s)}, std::nullopt, false, true},
        {"phone", {provider(u"phone"_s)}, u"+919812345678"_s, false, false},
        {"all three",
         {provider(u"google.com"_s), provider(u"phone"_s), provider(u"password"_s)},
         u"+919812345678"_s,
         true,
         true},
        // Provider ids are exact: no case folding, no prefix match.
        {"look-alikes",
         {provider(u"Phone"_s), provider(u"google"_s), provider(u"passwords"_s)},
         std::nullopt,
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AuthUser user;
        user.uid = u"uid-1"_s;
        // The outer spaces must survive fromUser; trimming happens later, in
        // verifiedProfileFields.
        user.email = u" owner@example.com "_s;
        user.emailVerified = true;
        user.phoneNumber = u"+919812345678"_s;
        user.providerData = c.providers;

        const AccountLoginIdentity identity = AccountLoginIdentity::fromUser(user);
        EXPECT_EQ(identity.uid, u"uid-1"_s);
        EXPECT_EQ(identity.email, u" owner@example.com "_s);
        EXPECT_TRUE(identity.emailVerified);
        EXPECT_EQ(identity.phone, c.phone);
        EXPECT_EQ(identity.hasPassword, c.hasPassword);
        EXPECT_EQ(identity.hasGoogle, c.hasGoogle);
    }
}

// A linked phone provider without a number must give no phone at all, not an empty text.
TEST(AccountLoginIdentity, FromUserWithoutEmailOrPhoneKeepsNone)
{
    AuthUser user;
    user.uid = u"uid-2"_s;
    user.providerData = {provider(u"phone"_s)};

    const AccountLoginIdentity identity = AccountLoginIdentity::fromUser(user);
    EXPECT_EQ(identity.email, std::nullopt);
    EXPECT_EQ(identity.phone, std::nullopt);
    EXPECT_FALSE(identity.emailVerified);
}

// The email needs its verified flag as well as some text, while the phone has no flag here and
// needs only text. Blank means nothing is left after trimming, and a blank detail is left out of
// the map, not stored as an empty string.
TEST(AccountLoginIdentity, VerifiedProfileFieldsOfferOnlyVerifiedTrimmedDetails)
{
    struct Case
    {
        const char *name;
        std::optional<QString> email;
        bool emailVerified;
        std::optional<QString> phone;
        ValueMap expected;
    };
    const Case cases[] = {
        {"verified email and phone",
         u"  owner@example.com\t"_s,
         true,
         u" +919812345678 "_s,
         {{u"email"_s, u"owner@example.com"_s}, {u"phone"_s, u"+919812345678"_s}}},
        {"unverified email",
         u"owner@example.com"_s,
         false,
         u"+919812345678"_s,
         {{u"phone"_s, u"+919812345678"_s}}},
        {"verified blank email", u"   "_s, true, std::nullopt, {}},
        {"verified, no email", std::nullopt, true, std::nullopt, {}},
        {"blank phone",
         u"owner@example.com"_s,
         true,
         u"  "_s,
         {{u"email"_s, u"owner@example.com"_s}}},
        {"neither", u"owner@example.com"_s, false, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountLoginIdentity identity;
        identity.uid = u"uid-3"_s;
        identity.email = c.email;
        identity.emailVerified = c.emailVerified;
        identity.phone = c.phone;

        const ValueMap fields = identity.verifiedProfileFields();
        EXPECT_EQ(Value(fields), Value(c.expected)) << Value(fields).debugString().toStdString();
        // The profile write relies on the order: email before phone.
        EXPECT_EQ(fields.keys(), c.expected.keys());
    }
}

// The email is unverified and the phone provider is not linked, so neither detail may reach the
// profile, though the user carries both.
TEST(AccountLoginIdentity, APhoneWithoutThePhoneProviderIsNeverCopied)
{
    AuthUser user;
    user.uid = u"uid-4"_s;
    user.email = u"owner@example.com"_s;
    user.emailVerified = false;
    user.phoneNumber = u"+919812345678"_s;
    user.providerData = {provider(u"password"_s)};

    EXPECT_TRUE(AccountLoginIdentity::fromUser(user).verifiedProfileFields().isEmpty());
}

} // namespace
} // namespace parvelo::account_login_identity_test
