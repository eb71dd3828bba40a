/*
 * Checks the rules that decide which phone numbers, business ids, accounts and lab links the
 * pharmacy models accept, and what a clinic's public record contains. The table suites start from
 * one valid value, kActiveOwner, kLegacyStaff or kLink, and change or remove a field through
 * with() and without(), so a failing case points at the field responsible. The parts build on each
 * other: the stored phone form checked first is what a lab link must match and what its document
 * id ends in. kLegacyStaff is computed from kActiveOwner during static initialisation, so it has
 * to stay below it.
 */
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_business_schema.h"

#include "platform/errors.h"
#include "support/case_name.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_account_test {
namespace {

using test::fields;
using test::with;
using test::without;

// ---------------------------------------------------------------- the typed number

struct PhoneCase
{
    // Written without blanks or dashes, since gtest allows just letters, digits and underscores in
    // the names of parameterised tests.
    const char *name;
    QString typed;
    std::optional<QString> stored; // none: refused
};

// Holds no state; it ties the tests to their parameter type, as do the other empty fixtures below.
class PharmacyPhoneTest : public testing::TestWithParam<PhoneCase>
{ };

// The accepted input is ten ASCII digits, with or without +91 directly in front and with blanks
// around it. The result is the +91 form in both cases.
TEST_P(PharmacyPhoneTest, StoresTenDigitsWithTheCountryCodeAndRefusesEverythingElse)
{
    const PhoneCase &c = GetParam();
    if (c.stored) {
        EXPECT_EQ(pharmacyPhoneE164(c.typed), *c.stored);
        return;
    }
    // Reaching the line after the call means the number was accepted, and the failure then quotes
    // it. An exception of another type isn't caught here, so gtest reports it as a failure too.
    try {
        pharmacyPhoneE164(c.typed);
        ADD_FAILURE() << "accepted " << c.typed.toStdString();
    } catch (const ArgumentError &error) {
        EXPECT_EQ(error.message(), u"Enter a valid 10-digit mobile number."_s);
    }
}

// A number already in stored form comes back unchanged, so applying the function twice does no
// harm. Outer blanks are trimmed, but a blank or dash inside is refused and not removed. The
// Devanagari case rules out a check by Unicode digit class, which would let those digits through.
// A leading 0 passes, as the first digit isn't examined.
INSTANTIATE_TEST_SUITE_P(
    Numbers, PharmacyPhoneTest,
    testing::Values(PhoneCase {"BlanksAround", u" 9876543210 "_s, u"+919876543210"_s},
                    PhoneCase {"AlreadyStored", u"+919876543210"_s, u"+919876543210"_s},
                    PhoneCase {"FirstDigitNotChecked", u"0123456789"_s, u"+910123456789"_s},
                    PhoneCase {"BlankAfterCountryCode", u"+91 9876543210"_s, std::nullopt},
                    PhoneCase {"ElevenDigits", u"98765432101"_s, std::nullopt},
                    PhoneCase {"NineDigits", u"987654321"_s, std::nullopt},
                    PhoneCase {"DashInside", u"98765-43210"_s, std::nullopt},
                    PhoneCase {"DevanagariDigits", u"९८७६५४३२१०"_s, std::nullopt},
                    PhoneCase {"OtherCountryCode", u"+449876543210"_s, std::nullopt},
                    PhoneCase {"Empty", u""_s, std::nullopt}),
    test::CaseName());

// ---------------------------------------------------------------- business ids

struct IdCase
{
    const char *name;
    // A Value and not a QString, so that a number and an absent id can be tried as well.
    Value id;
    bool valid;
};

class PharmacyBusinessIdTest : public testing::TestWithParam<IdCase>
{ };

// The id is judged exactly as stored: outer blanks make it invalid instead of being trimmed,
// unlike a typed phone number. A slash is refused because it would separate segments in a document
// path. The number 7 is refused although it could be written as text.
TEST_P(PharmacyBusinessIdTest, NamesADocumentOnlyWhenItIsPlainText)
{
    EXPECT_EQ(validPharmacyBusinessId(GetParam().id), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Ids, PharmacyBusinessIdTest,
                         testing::Values(IdCase {"Plain", Value(u"owner-1"_s), true},
                                         IdCase {"LeadingBlank", Value(u" owner-1"_s), false},
                                         IdCase {"TrailingBlank", Value(u"owner-1 "_s), false},
                                         IdCase {"Empty", Value(u""_s), false},
                                         IdCase {"Slash", Value(u"owner/1"_s), false},
                                         IdCase {"Number", Value(qint64(7)), false},
                                         IdCase {"Absent", Value(), false}),
                         test::CaseName());

// ---------------------------------------------------------------- accounts

const Value kActiveOwner = fields({{u"role"_s, u"owner"_s},
                                   {u"status"_s, u"active"_s},
                                   {u"businessName"_s, u"Sharma Clinic"_s},
                                   {u"name"_s, u"Dr. Sharma"_s},
                                   {u"doctorDegree"_s, u"MBBS"_s},
                                   {u"category"_s, u"Clinic"_s}});

struct AccountCase
{
    const char *name;
    Value data;
    bool active;
};

class PharmacyAccountActivityTest : public testing::TestWithParam<AccountCase>
{ };

// The conditions lean in opposite directions. The status must be the text "active", so a missing
// or different one makes the account inactive. The two blocking flags count when stored as the
// bool true, so the text "true" or the number 1 leaves the account active.
TEST_P(PharmacyAccountActivityTest, IsActiveOnlyWhenActiveAndNeitherFlagIsStoredTrue)
{
    EXPECT_EQ(PharmacyAccount::fromData(GetParam().data).isActiveAccount(), GetParam().active);
}

// The last case passes a text where a map is expected. It is read as an account without a status
// and doesn't throw.
INSTANTIATE_TEST_SUITE_P(
    Accounts, PharmacyAccountActivityTest,
    testing::Values(
        AccountCase {"Active", kActiveOwner, true},
        AccountCase {"DeactivatedAsText",
                     with(kActiveOwner, {{u"accountDeactivated"_s, u"true"_s}}), true},
        AccountCase {"BlockedAsNumber", with(kActiveOwner, {{u"adminAccessBlocked"_s, qint64(1)}}),
                     true},
        AccountCase {"StatusBlocked", with(kActiveOwner, {{u"status"_s, u"blocked"_s}}), false},
        AccountCase {"PendingRegistration",
                     with(kActiveOwner, {{u"status"_s, u"pending_registration"_s}}), false},
        AccountCase {"AdminBlocked", with(kActiveOwner, {{u"adminAccessBlocked"_s, true}}), false},
        AccountCase {"Deactivated", with(kActiveOwner, {{u"accountDeactivated"_s, true}}), false},
        AccountCase {"NoStatus", without(kActiveOwner, u"status"), false},
        AccountCase {"NotAMap", Value(u"owner"_s), false}),
    test::CaseName());

// A text field of another type becomes empty and isn't converted: the stored 42 doesn't turn into
// "42". The other fields are still read, an unknown key has no effect, and flags that aren't
// stored are false.
TEST(PharmacyAccountTest, ReadsTextsAsStoredAndAnythingElseAsEmpty)
{
    const PharmacyAccount account = PharmacyAccount::fromData(
        with(kActiveOwner, {{u"businessName"_s, qint64(42)}, {u"extra"_s, u"ignored"_s}}));
    EXPECT_EQ(account.businessName(), u""_s);
    EXPECT_EQ(account.role(), u"owner"_s);
    EXPECT_EQ(account.name(), u"Dr. Sharma"_s);
    EXPECT_EQ(account.doctorDegree(), u"MBBS"_s);
    EXPECT_EQ(account.category(), u"Clinic"_s);
    EXPECT_FALSE(account.accountDeactivated());
    EXPECT_FALSE(account.adminAccessBlocked());
}

// fromPublicData() sets role and status itself and takes the names from the record. The stored
// "blocked", "staff" and blocking flag are there to show that they don't get through, and the
// stored category is dropped as well.
TEST(PharmacyAccountTest, APublicRecordIsAnActiveOwnerWhateverItHolds)
{
    const PharmacyAccount clinic
        = PharmacyAccount::fromPublicData(fields({{u"name"_s, u"Dr. Sharma"_s},
                                                  {u"status"_s, u"blocked"_s},
                                                  {u"role"_s, u"staff"_s},
                                                  {u"category"_s, u"Office"_s},
                                                  {u"adminAccessBlocked"_s, true}}));
    EXPECT_TRUE(clinic.isActiveAccount());
    EXPECT_EQ(clinic.role(), u"owner"_s);
    EXPECT_EQ(clinic.status(), u"active"_s);
    EXPECT_EQ(clinic.category(), u""_s);
    EXPECT_EQ(clinic.businessName(), u""_s);
    EXPECT_EQ(clinic.name(), u"Dr. Sharma"_s);
}

// ---------------------------------------------------------------- store and lab operators

struct OperatorCase
{
    const char *name;
    Value data;
    // The flag as read is checked apart from the verdict, because the two can differ: blocked
    // legacy staff still carry the flag but may not operate.
    bool legacy;
    bool operates;
};

class PharmacyOperatorAccountTest : public testing::TestWithParam<OperatorCase>
{ };

// The roles owner, pharmacy and pathology are enough on their own, while staff need the legacy
// flag. Either way the account must be active, so a pending pharmacy and a deactivated owner are
// turned down.
TEST_P(PharmacyOperatorAccountTest, OperatesForAProviderOwnerOrLegacyStaffWhileActive)
{
    const PharmacyAccount account = PharmacyAccount::fromData(GetParam().data);
    EXPECT_EQ(account.providerLegacyAccess(), GetParam().legacy);
    EXPECT_EQ(isPharmacyOperatorAccount(account), GetParam().operates);
}

// Staff whose right to operate rests on the flag alone. Changing the flag's type in the cases
// below therefore takes that right away.
const Value kLegacyStaff
    = with(kActiveOwner, {{u"role"_s, u"staff"_s}, {u"providerLegacyAccess"_s, true}});

// With the legacy flag, a value of the wrong type means no access: the text "true" and the number
// 1 both read as false. The same strict reading of the blocking flags keeps an account active, so
// the effect of a badly typed flag depends on what it controls.
INSTANTIATE_TEST_SUITE_P(
    Operators, PharmacyOperatorAccountTest,
    testing::Values(
        OperatorCase {"Owner", kActiveOwner, false, true},
        OperatorCase {"Pharmacy", with(kActiveOwner, {{u"role"_s, u"pharmacy"_s}}), false, true},
        OperatorCase {"Pathology", with(kActiveOwner, {{u"role"_s, u"pathology"_s}}), false, true},
        OperatorCase {"LegacyStaff", kLegacyStaff, true, true},
        OperatorCase {"Staff", with(kActiveOwner, {{u"role"_s, u"staff"_s}}), false, false},
        OperatorCase {"LegacyAsText", with(kLegacyStaff, {{u"providerLegacyAccess"_s, u"true"_s}}),
                      false, false},
        OperatorCase {"LegacyAsNumber",
                      with(kLegacyStaff, {{u"providerLegacyAccess"_s, qint64(1)}}), false, false},
        OperatorCase {"LegacyStaffBlocked", with(kLegacyStaff, {{u"adminAccessBlocked"_s, true}}),
                      true, false},
        OperatorCase {"Customer", with(kActiveOwner, {{u"role"_s, u"customer"_s}}), false, false},
        OperatorCase {"PharmacyPending",
                      with(kActiveOwner,
                           {{u"role"_s, u"pharmacy"_s}, {u"status"_s, u"pending_registration"_s}}),
                      false, false},
        OperatorCase {"OwnerDeactivated", with(kActiveOwner, {{u"accountDeactivated"_s, true}}),
                      false, false},
        OperatorCase {"NoRole", without(kActiveOwner, u"role"), false, false}),
    test::CaseName());

// The source has the flag stored as true, so a plain copy of the fields would fail here.
TEST(PharmacyOperatorAccountTest, APublicRecordNeverCarriesLegacyAccess)
{
    EXPECT_FALSE(PharmacyAccount::fromPublicData(kLegacyStaff).providerLegacyAccess());
}

// ---------------------------------------------------------------- the clinic's public record

struct PublicRecordCase
{
    const char *name;
    // The private profile as stored; a null Value stands for a profile that doesn't exist.
    Value profile;
    bool exists;
};

class PharmacyPublicRecordTest : public testing::TestWithParam<PublicRecordCase>
{ };

// A record needs an active owner whose category is neither Office nor Politician. The whole map is
// compared, so an extra key such as status, role or category in the public record would fail the
// test, not just a wrong name.
TEST_P(PharmacyPublicRecordTest, ExistsExactlyForAnActiveClinicalOwner)
{
    const std::optional<ValueMap> record = PharmacyBusinessSchema::publicRecord(GetParam().profile);
    // Stops the case on a mismatch. The check below still needs its condition, since the refused
    // profiles arrive here with an empty optional.
    ASSERT_EQ(record.has_value(), GetParam().exists);
    if (record) {
        EXPECT_EQ(*record,
                  ValueMap({{u"businessName"_s, u"Sharma Clinic"_s},
                            {u"name"_s, u"Dr. Sharma"_s},
                            {u"doctorDegree"_s, u"MBBS"_s}}));
    }
}

// A missing category still gives a record, so the category works by exclusion and not by a list of
// permitted values. Blocked, deactivated and pending owners give none even though their names are
// complete.
INSTANTIATE_TEST_SUITE_P(
    Profiles, PharmacyPublicRecordTest,
    testing::Values(
        PublicRecordCase {"ActiveClinic", kActiveOwner, true},
        PublicRecordCase {"Hospital", with(kActiveOwner, {{u"category"_s, u"Hospital"_s}}), true},
        PublicRecordCase {"NoCategory", without(kActiveOwner, u"category"), true},
        PublicRecordCase {"Office", with(kActiveOwner, {{u"category"_s, u"Office"_s}}), false},
        PublicRecordCase {"Politician", with(kActiveOwner, {{u"category"_s, u"Politician"_s}}),
                          false},
        PublicRecordCase {"Staff", with(kActiveOwner, {{u"role"_s, u"staff"_s}}), false},
        PublicRecordCase {"Pending", with(kActiveOwner, {{u"status"_s, u"pending_registration"_s}}),
                          false},
        PublicRecordCase {"Blocked", with(kActiveOwner, {{u"adminAccessBlocked"_s, true}}), false},
        PublicRecordCase {"Deactivated", with(kActiveOwner, {{u"accountDeactivated"_s, true}}),
                          false},
        PublicRecordCase {"Missing", Value(), false}),
    test::CaseName());

// Missing names don't prevent a record. All three keys are present with empty text, and the number
// 3 stored as name is emptied, not printed.
TEST(PharmacyPublicRecordTest, GivesEmptyTextsForMissingNames)
{
    const std::optional<ValueMap> record = PharmacyBusinessSchema::publicRecord(
        fields({{u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}, {u"name"_s, qint64(3)}}));
    ASSERT_TRUE(record);
    EXPECT_EQ(
        *record,
        ValueMap({{u"businessName"_s, u""_s}, {u"name"_s, u""_s}, {u"doctorDegree"_s, u""_s}}));
}

// ---------------------------------------------------------------- lab links

const QString kPhone = u"+919876543210"_s;
// A complete link whose businessId and phoneE164 together yield the document id used further down.
// It has no address, which the test of wrongly typed texts adds.
const Value kLink = fields({{u"schemaVersion"_s, qint64(1)},
                            {u"businessId"_s, u"clinic-1"_s},
                            {u"phoneE164"_s, kPhone},
                            {u"clinicName"_s, u"Sharma Clinic"_s},
                            {u"doctorName"_s, u"Dr. Sharma"_s},
                            {u"operatorName"_s, u"Ravi"_s},
                            {u"labName"_s, u"City Lab"_s},
                            {u"active"_s, true}});

struct LinkCase
{
    const char *name;
    Value data;
    // The number the link is checked against, kept apart from the one stored in it so that the two
    // can disagree.
    QString phone;
    bool active;
};

class PathologyMembershipActivityTest : public testing::TestWithParam<LinkCase>
{ };

// Four things must hold together: schema version 1, `active` stored as the bool true, a business
// id that is valid as a document name, and a stored number equal to the given one. A missing
// `active` counts as inactive.
TEST_P(PathologyMembershipActivityTest, IsActiveOnlyForVersionOneStoredTrueAndTheSameNumber)
{
    EXPECT_EQ(isActivePathologyMembership(GetParam().data, GetParam().phone), GetParam().active);
}

// Numbers are compared as they stand: "9876543210" doesn't match "+919876543210" although both
// mean the same line. A typed number has to go through pharmacyPhoneE164() first.
INSTANTIATE_TEST_SUITE_P(
    Links, PathologyMembershipActivityTest,
    testing::Values(
        LinkCase {"Active", kLink, kPhone, true},
        LinkCase {"VersionTwo", with(kLink, {{u"schemaVersion"_s, qint64(2)}}), kPhone, false},
        LinkCase {"ActiveAbsent", without(kLink, u"active"), kPhone, false},
        LinkCase {"ActiveAsText", with(kLink, {{u"active"_s, u"true"_s}}), kPhone, false},
        LinkCase {"Removed", with(kLink, {{u"active"_s, false}}), kPhone, false},
        LinkCase {"OtherNumber", kLink, u"+919876543211"_s, false},
        LinkCase {"NumberNotNormalised", kLink, u"9876543210"_s, false},
        LinkCase {"BusinessWithSlash", with(kLink, {{u"businessId"_s, u"clinic/1"_s}}), kPhone,
                  false}),
    test::CaseName());

// The id is the business id, two underscores and the stored phone form. The same pair gives the
// same id, so a link can be addressed directly from clinic and number.
TEST(PathologyMembershipTest, AcceptsALinkOnlyUnderItsOwnId)
{
    const QString id = PathologyMembershipSchema::documentId(u"clinic-1"_s, kPhone);
    EXPECT_EQ(id, u"clinic-1__+919876543210"_s);
    EXPECT_EQ(PathologyMembershipSchema::path(u"clinic-1"_s, kPhone),
              u"pathology_memberships/clinic-1__+919876543210"_s);

    // activeFor() gets the id the link was found under as well as its content, and the two must
    // agree.
    const std::optional<PathologyMembership> link
        = PathologyMembership::activeFor(id, kLink, kPhone);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->businessId, u"clinic-1"_s);
    EXPECT_EQ(link->labName, u"City Lab"_s);
    EXPECT_TRUE(link->hasClinicName);

    // The content is valid both times and just the id is wrong: first it names another clinic,
    // then it lacks the phone part. A link filed under a foreign id is thus refused even though
    // its fields alone would pass.
    EXPECT_FALSE(PathologyMembership::activeFor(u"clinic-2__+919876543210"_s, kLink, kPhone));
    EXPECT_FALSE(PathologyMembership::activeFor(u"clinic-1"_s, kLink, kPhone));
}

// fromMap() reads without judging, so the id "x", which doesn't fit the content, is accepted here;
// activeFor() is the function that compares them.
TEST(PathologyMembershipTest, ReadsTextsOfAnotherKindAsEmpty)
{
    const PathologyMembership link = PathologyMembership::fromMap(
        u"x"_s, with(kLink, {{u"clinicName"_s, qint64(5)}, {u"address"_s, true}}));
    // A clinic name stored as a number counts as no name at all, so the flag is false along with
    // the empty text. The damaged texts leave `active` untouched.
    EXPECT_FALSE(link.hasClinicName);
    EXPECT_EQ(link.clinicName, u""_s);
    EXPECT_EQ(link.address, u""_s);
    EXPECT_TRUE(link.active);
}

} // namespace
} // namespace parvelo::pharmacy_account_test
