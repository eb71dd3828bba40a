/*
 * Checks how the link between a clinic and a pharmacy is judged, filed and read. The parameterised
 * suite starts from one valid link, spoils a single thing per case and expects the membership to
 * turn inactive. Each case also goes through the pathology check, so a change to one rule without
 * the other fails here. The plain tests pin the document id and path, and show that reading a link
 * is lenient where judging it is strict.
 */
#include "models/pharmacy/pharmacy_membership.h"

#include "models/diagnostics/pathology_membership.h"
#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_membership_test {
namespace {

using test::with;
using test::without;

const QString kPhone = test::kStorePhone;
// The fixture returns a pair, and the cases below need just its second half, the document data
// that they alter.
const Value kLink = test::storeLink(u"clinic-1"_s).second;

struct MembershipCase
{
    // Written without blanks, because gtest accepts only letters, digits and underscores in the
    // name of a parameterised case.
    const char *name;
    Value data;
    QString phone;
    bool active;
};

class PharmacyMembershipActivityTest : public testing::TestWithParam<MembershipCase>
{ };

TEST_P(PharmacyMembershipActivityTest, IsActiveOnlyForVersionOneStoredTrueAndTheSameNumber)
{
    const MembershipCase &c = GetParam();
    EXPECT_EQ(isActivePharmacyMembership(c.data, c.phone), c.active);
    // The lab links are judged by the same rule.
    EXPECT_EQ(isActivePathologyMembership(c.data, c.phone), c.active);
}

// Type counts as much as value: a version of 1.0 or "1" is refused although it looks like 1, and
// so is the text "true" for active. The phone is compared as given, so 9812345678 does not match
// the stored +919812345678.
INSTANTIATE_TEST_SUITE_P(
    Links, PharmacyMembershipActivityTest,
    testing::Values(
        MembershipCase {"Active", kLink, kPhone, true},
        MembershipCase {"Absent", Value(), kPhone, false},
        MembershipCase {"VersionAsText", with(kLink, {{u"schemaVersion"_s, u"1"_s}}), kPhone,
                        false},
        MembershipCase {"VersionAsDouble", with(kLink, {{u"schemaVersion"_s, 1.0}}), kPhone, false},
        MembershipCase {"VersionTwo", with(kLink, {{u"schemaVersion"_s, qint64(2)}}), kPhone,
                        false},
        MembershipCase {"BusinessWithLeadingBlank",
                        with(kLink, {{u"businessId"_s, u" clinic-1"_s}}), kPhone, false},
        MembershipCase {"BusinessWithSlash", with(kLink, {{u"businessId"_s, u"clinic/1"_s}}),
                        kPhone, false},
        MembershipCase {"BusinessMissing", without(kLink, u"businessId"), kPhone, false},
        MembershipCase {"ActiveAbsent", without(kLink, u"active"), kPhone, false},
        MembershipCase {"ActiveAsText", with(kLink, {{u"active"_s, u"true"_s}}), kPhone, false},
        MembershipCase {"Removed", with(kLink, {{u"active"_s, false}}), kPhone, false},
        MembershipCase {"OtherNumber", kLink, u"+919812345679"_s, false},
        MembershipCase {"NumberNotNormalised", kLink, u"9812345678"_s, false}),
    test::CaseName());

TEST(PharmacyMembershipTest, IsFiledUnderTheClinicAndTheNumber)
{
    // Clinic and number are joined by two underscores, and the path puts the collection name in
    // front of that same id.
    EXPECT_EQ(PharmacyMembershipSchema::documentId(u"clinic-1"_s, kPhone),
              u"clinic-1__+919812345678"_s);
    EXPECT_EQ(PharmacyMembershipSchema::path(u"clinic-1"_s, kPhone),
              u"pharmacy_memberships/clinic-1__+919812345678"_s);
}

TEST(PharmacyMembershipTest, ReadsTheListedFieldsAndAnythingButTextAsEmpty)
{
    const PharmacyMembership link = PharmacyMembership::fromMap(
        u"clinic-1__+919812345678"_s, with(kLink, {{u"address"_s, u"Station Road"_s}}));
    EXPECT_EQ(link.id, u"clinic-1__+919812345678"_s);
    EXPECT_EQ(link.businessId, u"clinic-1"_s);
    EXPECT_EQ(link.phoneE164, kPhone);
    EXPECT_EQ(link.operatorName, u"Ravi"_s);
    EXPECT_EQ(link.medicalName, u"Asha Medical"_s);
    EXPECT_EQ(link.address, u"Station Road"_s);
    EXPECT_TRUE(link.active);

    // Reading does not throw on bad fields. The missing medicalName and the number 7 both become
    // empty text, and "true" as text reads as not active, in line with the activity check above.
    const PharmacyMembership odd = PharmacyMembership::fromMap(
        u"x"_s,
        with(without(kLink, u"medicalName"),
             {{u"operatorName"_s, qint64(7)}, {u"active"_s, u"true"_s}}));
    EXPECT_EQ(odd.medicalName, QString());
    EXPECT_EQ(odd.operatorName, QString());
    EXPECT_FALSE(odd.active);
}

} // namespace
} // namespace parvelo::pharmacy_membership_test
