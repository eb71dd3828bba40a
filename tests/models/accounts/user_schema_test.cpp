/*
 * Checks the document paths of a user and of a user's booking copy, whose id joins its two parts
 * with a double underscore.
 */
#include "models/accounts/user_schema.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::user_schema_test {
namespace {

TEST(UserSchemaTest, ProfileAndBookingCopyPaths)
{
    EXPECT_EQ(UserSchema::path(u"owner-1"_s), u"users/owner-1"_s);
    EXPECT_EQ(UserSchema::bookingPath(u"customer-7"_s, u"owner-1_2026-03-12"_s, u"4"_s),
              u"users/customer-7/bookings/owner-1_2026-03-12__4"_s);
}

} // namespace
} // namespace parvelo::user_schema_test
