/*
 * Checks how a stored tenant grant is read and when it confirms a person's access to a business.
 * One passing grant is read field by field, then copies with a single changed field show that
 * confirmation needs enabled, the business id and the full phone number together.
 */
#include "models/staff/tenant_staff_grant.h"

#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::tenant_staff_grant_test {
namespace {

using test::with;

const QString kPhone = u"+919812345678"_s;

TEST(TenantStaffGrantTest, ConfirmsOnlyAnEnabledGrantOfThisBusinessAndNumber)
{
    // canManagePayments is set on top of the fixture so that each field read below has a value to
    // find.
    const Value grant
        = with(Value(test::staffGrant(u"b1"_s, kPhone)), {{u"canManagePayments"_s, true}});
    const TenantStaffGrant read = TenantStaffGrant::fromMap(grant);
    EXPECT_EQ(read.businessId, u"b1"_s);
    EXPECT_EQ(read.phoneE164, kPhone);
    EXPECT_TRUE(read.enabled);
    EXPECT_TRUE(read.canControlQueue);
    EXPECT_TRUE(read.canManagePayments);
    EXPECT_EQ(TenantStaffGrant::read(std::nullopt), std::nullopt);

    const struct
    {
        const char *name;
        Value document;
        bool confirms;
    } cases[] = {
        {"enabled", grant, true},
        {"disabled", with(grant, {{u"enabled"_s, false}}), false},
        {"enabled as text", with(grant, {{u"enabled"_s, u"true"_s}}), false},
        {"another business", with(grant, {{u"businessId"_s, u"b2"_s}}), false},
        {"another number", with(grant, {{u"phoneE164"_s, u"+919800000001"_s}}), false},
        {"number without prefix", with(grant, {{u"phoneE164"_s, u"9812345678"_s}}), false},
        {"not a map", Value(u"grant"_s), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A document of the wrong shape is still read into a grant, one that confirms nothing, so
        // callers get false and not an error.
        EXPECT_EQ(TenantStaffGrant::fromMap(c.document).confirms(u"b1", kPhone), c.confirms);
    }
    // The rights read only a stored true.
    const TenantStaffGrant damaged = TenantStaffGrant::fromMap(
        with(grant, {{u"canControlQueue"_s, 1}, {u"canManagePayments"_s, u"true"_s}}));
    EXPECT_FALSE(damaged.canControlQueue);
    EXPECT_FALSE(damaged.canManagePayments);
}

} // namespace
} // namespace parvelo::tenant_staff_grant_test
