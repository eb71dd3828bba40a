/*
 * Checks when a stored grant allows a phone number. A map is read into a CounterStaffGrant, and
 * its allows method then needs the version, the number and the enabled flag to fit together.
 * Damaged input gives a grant that refuses, not an exception.
 */
#include "models/staff/counter_staff_grant.h"

#include "models/staff/staff_grant_schema.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::counter_staff_grant_test {
namespace {

using test::fields;
using test::with;

const QString kPhone = u"+919812345678"_s;

TEST(CounterStaffGrantTest, AllowsOnlyAnEnabledVersionOneGrantOfThisNumber)
{
    const Value grant
        = fields({{u"schemaVersion"_s, 1}, {u"phoneE164"_s, kPhone}, {u"enabled"_s, true}});
    const CounterStaffGrant read = CounterStaffGrant::fromMap(grant);
    EXPECT_EQ(read.schemaVersion, 1);
    EXPECT_EQ(read.phoneE164, kPhone);
    EXPECT_TRUE(read.enabled);
    // An absent document gives nullopt, while a null value passed to fromMap below gives a grant
    // that allows nothing.
    EXPECT_EQ(CounterStaffGrant::read(std::nullopt), std::nullopt);

    // The changed maps differ from the valid grant in one field each, so a refusal comes from that
    // field. Types are strict: 1.0 and the text "1" do not pass for the integer 1.
    const struct
    {
        const char *name;
        Value document;
        bool allows;
    } cases[] = {
        {"enabled", grant, true},
        {"disabled", with(grant, {{u"enabled"_s, false}}), false},
        {"enabled as text", with(grant, {{u"enabled"_s, u"true"_s}}), false},
        {"version 2", with(grant, {{u"schemaVersion"_s, 2}}), false},
        {"version as a double", with(grant, {{u"schemaVersion"_s, 1.0}}), false},
        {"version as text", with(grant, {{u"schemaVersion"_s, u"1"_s}}), false},
        {"no version", test::without(grant, u"schemaVersion"), false},
        {"another number", with(grant, {{u"phoneE164"_s, u"+919800000001"_s}}), false},
        {"not a map", Value(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CounterStaffGrant::fromMap(c.document).allows(kPhone), c.allows);
    }
}

TEST(CounterStaffGrantTest, ReadsWhatTheSettingsWrite)
{
    // The server fills `updatedAt`; every other field is read back as written.
    const Value written = StaffGrantSchema::counterGrantData(u"b1"_s, kPhone, true);
    EXPECT_TRUE(CounterStaffGrant::fromMap(written).allows(kPhone));
    EXPECT_FALSE(
        CounterStaffGrant::fromMap(StaffGrantSchema::counterGrantData(u"b1"_s, kPhone, false))
            .allows(kPhone));
}

} // namespace
} // namespace parvelo::counter_staff_grant_test
