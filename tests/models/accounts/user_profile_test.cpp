/*
 * Checks how a stored user document becomes a UserProfile and how access questions are answered
 * from it. fromMap takes over a field only when it has the expected type and leaves the default
 * otherwise; read adds the case of a document that does not exist. Role, status and the two
 * suspension flags then decide who is an owner, suspended or in good standing.
 */
#include "models/accounts/user_profile.h"

#include "models/accounts/account_standing.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::user_profile_test {
namespace {

using test::fields;
using test::with;

// Each field gets its own value, so two fields mixed up while reading would show. The two flags
// differ for the same reason.
TEST(UserProfileTest, ReadsEachFieldOnce)
{
    const Value document = fields({{u"role"_s, u"owner"_s},
                                   {u"status"_s, u"active"_s},
                                   {u"businessId"_s, u"b1"_s},
                                   {u"accountDeactivated"_s, false},
                                   {u"adminAccessBlocked"_s, true},
                                   {u"name"_s, u"Dr. Asha Verma"_s},
                                   {u"businessName"_s, u"Sehat Clinic"_s},
                                   {u"doctorDegree"_s, u"MBBS"_s},
                                   {u"doctorRegistrationNumber"_s, u"RJ-1234"_s},
                                   {u"address"_s, u"Ward 5, Bassi"_s},
                                   {u"phone"_s, u"9812345678"_s}});
    const UserProfile profile = UserProfile::fromMap(document);
    EXPECT_EQ(profile.role, u"owner"_s);
    EXPECT_EQ(profile.status, u"active"_s);
    EXPECT_EQ(profile.businessId, u"b1"_s);
    EXPECT_FALSE(profile.accountDeactivated);
    EXPECT_TRUE(profile.adminAccessBlocked);
    EXPECT_EQ(profile.name, u"Dr. Asha Verma"_s);
    EXPECT_EQ(profile.businessName, u"Sehat Clinic"_s);
    EXPECT_EQ(profile.doctorDegree, u"MBBS"_s);
    EXPECT_EQ(profile.doctorRegistrationNumber, u"RJ-1234"_s);
    EXPECT_EQ(profile.address, u"Ward 5, Bassi"_s);
    EXPECT_EQ(profile.phone, u"9812345678"_s);
    EXPECT_TRUE(profile.isOwner());
    EXPECT_TRUE(profile.isSuspended());
    // The status is active, yet the blocked flag alone is enough to take away good standing.
    EXPECT_FALSE(profile.isInGoodStanding());

    // A missing document gives no profile, whereas a value that is not a map gives a profile of
    // defaults. Callers can tell an absent user from a damaged one only through read.
    EXPECT_EQ(UserProfile::read(std::nullopt), std::nullopt);
    EXPECT_EQ(UserProfile::read(document), profile);
    EXPECT_EQ(UserProfile::fromMap(Value(u"not a map"_s)), UserProfile {});
}

// Access decisions compare exact texts and exact booleans: a damaged value must never read as
// the right it resembles.
TEST(UserProfileTest, OnlyExactTypesCount)
{
    const UserProfile profile = UserProfile::fromMap(fields({{u"role"_s, 1},
                                                             {u"status"_s, true},
                                                             {u"businessId"_s, Value()},
                                                             {u"accountDeactivated"_s, u"true"_s},
                                                             {u"adminAccessBlocked"_s, 1},
                                                             {u"name"_s, 5},
                                                             {u"phone"_s, qint64(9812345678)}}));
    // Comparing with a default profile shows that no wrongly typed value was converted: the number
    // 1 does not become a true flag, and the numeric phone does not become text.
    EXPECT_EQ(profile, UserProfile {});
    EXPECT_FALSE(profile.isOwner());
    EXPECT_FALSE(profile.isStaff());
    EXPECT_FALSE(profile.isActive());
    EXPECT_FALSE(profile.isSuspended());
    // With no business id stored, asking with an empty id must still say no; a plain comparison of
    // two empty texts would say yes.
    EXPECT_FALSE(profile.belongsTo(QString()));
}

// Good standing needs an active status and no suspension, whatever the role: staff have it, and so
// does the role written as Owner. Being an active owner also needs the exact role text. A flag
// stored as text suspends nobody.
TEST(UserProfileTest, StandingAsEveryDecisionReadsIt)
{
    const Value owner(test::activeOwner());
    const struct
    {
        const char *name;
        Value document;
        bool goodStanding;
        bool activeOwner;
    } cases[] = {
        {"active owner", owner, true, true},
        {"pending owner", with(owner, {{u"status"_s, u"pending_registration"_s}}), false, false},
        {"deactivated owner", with(owner, {{u"accountDeactivated"_s, true}}), false, false},
        {"blocked owner", with(owner, {{u"adminAccessBlocked"_s, true}}), false, false},
        {"flag as text", with(owner, {{u"adminAccessBlocked"_s, u"true"_s}}), true, true},
        {"active staff", Value(test::activeStaff(u"b1"_s)), true, false},
        {"owner role in capitals", with(owner, {{u"role"_s, u"Owner"_s}}), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UserProfile profile = UserProfile::fromMap(c.document);
        EXPECT_EQ(profile.isInGoodStanding(), c.goodStanding);
        EXPECT_EQ(profile.isActiveOwner(), c.activeOwner);
        // The profile and the function that reads the raw document must agree, or the same account
        // could be suspended in one place and active in another.
        EXPECT_EQ(profile.isSuspended(), isAccountSuspended(c.document));
    }
}

} // namespace
} // namespace parvelo::user_profile_test
