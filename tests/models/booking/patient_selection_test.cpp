/*
 * Checks the value that describes a chosen patient, from stored record to outgoing maps. fromData
 * builds it from a record and the ids the caller expects, validate applies the field rules, and
 * toPatientData and toTokenData write it out again. withAddress and withAge give changed versions,
 * which sameDetailsAs compares with the original. ravi() and stored() describe the same patient in
 * both forms, so a change to one needs the same change in the other.
 */
#include "models/booking/patient_selection.h"
#include "platform/errors.h"

#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::patient_selection_test {
namespace {

using namespace test;

// The last two arguments are the current address and the address expected in the stored record;
// they start out equal.
PatientSelection ravi()
{
    return PatientSelection(u"owner-1"_s, u"p-1"_s, u"Ravi Kumar"_s, u"9812345678"_s, u"34"_s,
                            u"Male"_s, u"Ward 5"_s, u"Ward 5"_s);
}

// The smallest complete record fromData accepts, apart from the address, which may be missing. Age
// is text, not a number. Tests derive bad records from it by changing or removing one key.
Value stored()
{
    return fields({{u"schemaVersion"_s, 1},
                   {u"businessId"_s, "owner-1"},
                   {u"patientId"_s, "p-1"},
                   {u"name"_s, "Ravi Kumar"},
                   {u"phone"_s, "9812345678"},
                   {u"age"_s, "34"},
                   {u"gender"_s, "Male"},
                   {u"address"_s, "Ward 5"}});
}

// Each row breaks one rule, except the one with two bad ids, which fixes that the business id is
// checked before the patient id.
TEST(PatientSelectionTest, ValidateRefusesTheFirstBrokenRuleWithItsText)
{
    // Rows that must pass expect the marker thrownMessage gives when nothing is thrown, so good
    // and bad rows share one check.
    const QString fine = kNothingThrown;
    const QString clinic = u"Clinic identity is invalid."_s;
    const QString patient = u"Patient identity is invalid."_s;
    const QString age = u"Patient age must be a whole number from 0 to 130."_s;
    // Phone and age differ here: spaces around a phone are ignored, but " 34" is refused as an
    // age. Devanagari digits are refused as well, although validatePatientAge accepts them, so
    // typed ages must be normalized before they get here. An empty age means none was recorded and
    // passes, while an empty gender does not. Gender must match exactly, including case.
    const struct
    {
        const char *name;
        QString businessId, patientId, person, phone, age, gender;
        QString message;
    } cases[] = {
        {"all fine", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"34"_s, u"Male"_s, fine},
        {"no age recorded",
         u"owner-1"_s,
         u"p-1"_s,
         u"Ravi"_s,
         u"9812345678"_s,
         {},
         u"Other"_s,
         fine},
        {"age 0", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"0"_s, u"Female"_s, fine},
        {"age 130 with a leading zero", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s,
         u"0130"_s, u"Female"_s, fine},
        {"phone with spaces around", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u" 9812345678 "_s, u"34"_s,
         u"Male"_s, fine},
        {"business dot-dot", u".."_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"34"_s, u"Male"_s,
         clinic},
        {"business with slash", u"owner/1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"34"_s,
         u"Male"_s, clinic},
        {"both ids bad: business first", u"."_s, u" "_s, u"Ravi"_s, u"9812345678"_s, u"34"_s,
         u"Male"_s, clinic},
        {"patient id of spaces", u"owner-1"_s, u"   "_s, u"Ravi"_s, u"9812345678"_s, u"34"_s,
         u"Male"_s, patient},
        {"blank name", u"owner-1"_s, u"p-1"_s, u"  "_s, u"9812345678"_s, u"34"_s, u"Male"_s,
         u"Enter the patient name."_s},
        {"nine digits", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"981234567"_s, u"34"_s, u"Male"_s,
         u"Enter a valid 10-digit mobile number."_s},
        {"country code", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"+919812345678"_s, u"34"_s, u"Male"_s,
         u"Enter a valid 10-digit mobile number."_s},
        {"age 131", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"131"_s, u"Male"_s, age},
        {"age with a point", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"3.5"_s,
         u"Male"_s, age},
        {"age negative", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"-1"_s, u"Male"_s,
         age},
        {"age with spaces", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u" 34"_s, u"Male"_s,
         age},
        {"age in Devanagari digits", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"३४"_s,
         u"Male"_s, age},
        {"gender in lower case", u"owner-1"_s, u"p-1"_s, u"Ravi"_s, u"9812345678"_s, u"34"_s,
         u"male"_s, u"Choose a valid patient gender."_s},
        {"no gender",
         u"owner-1"_s,
         u"p-1"_s,
         u"Ravi"_s,
         u"9812345678"_s,
         u"34"_s,
         {},
         u"Choose a valid patient gender."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor accepts broken values without throwing; only the validate call below
        // refuses them. Addresses stay empty because no row depends on them.
        const PatientSelection selection(c.businessId, c.patientId, c.person, c.phone, c.age,
                                         c.gender, {}, {});
        EXPECT_EQ(thrownMessage<ArgumentError>([&] { selection.validate(); }), c.message);
    }
}

TEST(PatientSelectionTest, FromDataTrimsWhatItShowsAndRefusesAnyOtherShape)
{
    // Name, phone and address are trimmed on reading, so stray spaces in a record do not make it a
    // different patient.
    const PatientSelection trimmed
        = PatientSelection::fromData(u"owner-1"_s, u"p-1"_s,
                                     with(stored(),
                                          {{u"name"_s, "  Ravi Kumar "},
                                           {u"phone"_s, " 9812345678"},
                                           {u"address"_s, "  Ward 5  "}}));
    EXPECT_EQ(trimmed, ravi());

    // One text covers every record of the wrong shape: a missing or mistyped field, ids that
    // differ from the requested ones, or no map at all.
    const QString review = u"This patient record needs staff review. Select another record or "
                           u"contact the clinic."_s;
    // Shape and content fail differently. Age 34 as a number has the wrong type and gives the
    // general text, while "abc" is text of the right type and gives the age rule's own message.
    // Address is the only field that may be missing or null, but a number there is still refused.
    const struct
    {
        const char *name;
        Value data;
        QString message;
    } cases[] = {
        {"no address key", without(stored(), u"address"), kNothingThrown},
        {"null address", with(stored(), {{u"address"_s, nullptr}}), kNothingThrown},
        {"address a number", with(stored(), {{u"address"_s, 5}}), review},
        {"age a number", with(stored(), {{u"age"_s, 34}}), review},
        {"name missing", without(stored(), u"name"), review},
        {"phone missing", without(stored(), u"phone"), review},
        {"gender missing", without(stored(), u"gender"), review},
        {"another business", with(stored(), {{u"businessId"_s, "owner-2"}}), review},
        {"another patient id", with(stored(), {{u"patientId"_s, "p-2"}}), review},
        {"not a map", Value(u"Ravi"_s), review},
        {"missing document", Value(), review},
        {"gender in lower case", with(stored(), {{u"gender"_s, "male"}}),
         u"Choose a valid patient gender."_s},
        {"stored age out of range", with(stored(), {{u"age"_s, "abc"}}),
         u"Patient age must be a whole number from 0 to 130."_s},
        {"short phone", with(stored(), {{u"phone"_s, "98123"}}),
         u"Enter a valid 10-digit mobile number."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Catching UserFacingError covers both kinds of refusal, so each row needs to name only
        // its message.
        EXPECT_EQ(thrownMessage<UserFacingError>(
                      [&] { PatientSelection::fromData(u"owner-1"_s, u"p-1"_s, c.data); }),
                  c.message);
    }
    // Without a stored address, both the current and the expected address are empty.
    const PatientSelection noAddress
        = PatientSelection::fromData(u"owner-1"_s, u"p-1"_s, without(stored(), u"address"));
    EXPECT_EQ(noAddress.address(), QString());
    EXPECT_EQ(noAddress.expectedPatientAddress(), QString());
    // The refusal of an unreadable record is a state error, not a check of typed input.
    EXPECT_TRUE(thrownBy<StateError>([] {
        PatientSelection::fromData(u"owner-1"_s, u"p-1"_s, with(stored(), {{u"age"_s, 34}}));
    }));
}

TEST(PatientSelectionTest, DocumentAndTokenMapsKeepTheirKeyOrder)
{
    // Writing the selection out gives back the record it was read from, including the schema
    // version, which the selection's constructor does not take.
    EXPECT_EQ(Value(ravi().toPatientData()), stored());
    // The keys are compared as a list, so a changed order fails even when all values are right.
    QStringList keys;
    for (const auto &[key, value] : ravi().toPatientData())
        keys << key;
    EXPECT_EQ(keys,
              (QStringList {u"schemaVersion"_s, u"businessId"_s, u"patientId"_s, u"name"_s,
                            u"phone"_s, u"age"_s, u"gender"_s, u"address"_s}));
    // Without this the eight document keys would still precede the token's own.
    keys.clear();
    for (const auto &[key, value] : ravi().toTokenData())
        keys << key;
    // The token map uses customerName and customerPhone where the document has name and phone, and
    // leaves out the business id and schema version.
    EXPECT_EQ(keys,
              (QStringList {u"patientId"_s, u"customerName"_s, u"customerPhone"_s, u"age"_s,
                            u"gender"_s, u"address"_s}));
    EXPECT_EQ(ravi().toTokenData().value(u"customerName"), Value(u"Ravi Kumar"_s));
}

TEST(PatientSelectionTest, AnotherAddressKeepsTheStoredOneAsExpectedAndIsNoPartOfIdentity)
{
    // Only the current address changes, and it is trimmed. The expected one keeps "Ward 5", so the
    // address the record held is still known after the edit.
    const PatientSelection moved = ravi().withAddress(u"  12 Nehru Nagar "_s);
    EXPECT_EQ(moved.address(), u"12 Nehru Nagar"_s);
    EXPECT_EQ(moved.expectedPatientAddress(), u"Ward 5"_s);
    // Trimming turns this back into the stored address, so it counts as no change.
    EXPECT_EQ(ravi().withAddress(u" Ward 5 "_s), ravi());
    // A new address leaves the details the same, but a new age or a name that differs only in case
    // does not.
    EXPECT_TRUE(moved.sameDetailsAs(ravi()));
    EXPECT_FALSE(ravi().withAge(u"35"_s).sameDetailsAs(ravi()));
    const PatientSelection otherCase(u"owner-1"_s, u"p-1"_s, u"ravi kumar"_s, u"9812345678"_s,
                                     u"34"_s, u"Male"_s, u"Ward 5"_s, u"Ward 5"_s);
    EXPECT_FALSE(otherCase.sameDetailsAs(ravi()));
}

} // namespace
} // namespace parvelo::patient_selection_test
