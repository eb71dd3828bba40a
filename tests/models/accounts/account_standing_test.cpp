#include "models/accounts/account_standing.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;

namespace parvelo::account_standing_test {
namespace {

// Only an administrator's stored true suspends an account; a damaged flag of another type
// must neither suspend an active account nor be read as lifting a real suspension.
TEST(AccountStandingTest, OnlyAStoredTrueOfEitherFlagSuspends)
{
    const struct
    {
        std::string name;
        ValueMap profile;
        bool suspended;
    } cases[] = {
        {"no flags", {{u"status"_s, u"active"_s}}, false},
        {"both false", {{u"accountDeactivated"_s, false}, {u"adminAccessBlocked"_s, false}}, false},
        {"deactivated", {{u"accountDeactivated"_s, true}}, true},
        {"blocked", {{u"adminAccessBlocked"_s, true}}, true},
        {"blocked, deactivation false",
         {{u"accountDeactivated"_s, false}, {u"adminAccessBlocked"_s, true}},
         true},
        {"true as text", {{u"accountDeactivated"_s, u"true"_s}}, false},
        {"one as a number", {{u"adminAccessBlocked"_s, 1}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isAccountSuspended(Value(c.profile)), c.suspended);
    }
    EXPECT_FALSE(isAccountSuspended(Value()));
}

} // namespace
} // namespace parvelo::account_standing_test
