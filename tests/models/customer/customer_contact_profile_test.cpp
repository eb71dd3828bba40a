/*
 * Checks how a customer profile is read from a stored map, when its name passes validation and
 * when a stored document may be used at all. A shared base profile is copied and altered by two
 * small helpers, so a case shows just the fields it departs in. The two parameterised suites take
 * either a success path, where no exception may appear, or a failure path, where both the
 * exception type and its exact message must match.
 */
#include "models/customer/customer_contact_profile.h"

#include "platform/errors.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::customer_contact_profile_test {
namespace {

// The name carries a blank at both ends so that the reading test can tell a kept text from a
// trimmed one. The uid matches the one passed to requireUsable below.
const Value kProfile = ValueMap {
    {u"role"_s, u"customer"_s},          {u"uid"_s, u"uid-1"_s},           {u"name"_s, u" Asha "_s},
    {u"email"_s, u"asha@example.com"_s}, {u"phone"_s, u"+919876543210"_s},
};

// Edits a copy, so the shared constant stays intact between tests. A key already present gets the
// new value, and a new key such as accountDeactivated is added.
Value with(const Value &map, std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap copy = map.map();
    for (const auto &[key, value] : changes)
        copy.insert(key, value);
    return copy;
}

// Removes the key altogether, which differs from with() setting it to a null Value; the uid cases
// below cover both forms.
Value without(const Value &map, QStringView key)
{
    ValueMap copy = map.map();
    copy.remove(key);
    return copy;
}

TEST(CustomerContactProfileTest, ReadsTextsUntrimmedAndAnythingElseAsEmpty)
{
    EXPECT_EQ(CustomerContactProfile::fromData(kProfile),
              (CustomerContactProfile {u" Asha "_s, u"asha@example.com"_s, u"+919876543210"_s}));
    // A number, a null and a boolean each stand in for a text here, and none of them is converted:
    // the 5 gives an empty name, not "5".
    EXPECT_EQ(CustomerContactProfile::fromData(
                  with(kProfile, {{u"name"_s, 5}, {u"email"_s, Value()}, {u"phone"_s, true}})),
              CustomerContactProfile {});
    // A value that is no map at all gives an empty profile instead of an exception.
    EXPECT_EQ(CustomerContactProfile::fromData(Value()), CustomerContactProfile {});
}

struct NameCase
{
    const char *name;
    QString text;
    bool accepted;
};

class CustomerContactProfileNameTest : public testing::TestWithParam<NameCase>
{ };

TEST_P(CustomerContactProfileNameTest, CountsTheTrimmedName)
{
    const CustomerContactProfile profile {GetParam().text, {}, {}};
    if (GetParam().accepted) {
        EXPECT_NO_THROW(profile.validateName());
        return;
    }
    // The try block lets the message be compared as well as the type. ADD_FAILURE runs only if
    // nothing was thrown, and an exception of another type escapes the handler and fails the test.
    try {
        profile.validateName();
        ADD_FAILURE() << "accepted";
    } catch (const ArgumentError &error) {
        EXPECT_EQ(error.message(), u"Enter a name of up to 100 characters."_s);
    }
}

// The limits apply after trimming: 2 + 100 + 2 characters pass because 100 remain, while 1 + 101 +
// 1 fail because 101 remain. Blanks alone trim to nothing and are refused like an empty name.
INSTANTIATE_TEST_SUITE_P(Names, CustomerContactProfileNameTest,
                         testing::Values(NameCase {"Empty", u""_s, false},
                                         NameCase {"Blanks", u"  \t\n "_s, false},
                                         NameCase {"OneLetter", u"A"_s, true},
                                         NameCase {"Hindi", u"आशा देवी"_s, true},
                                         NameCase {"HundredWithBlanksAround",
                                                   u"  "_s + QString(100, u'a') + u"  "_s, true},
                                         NameCase {"HundredAndOne", QString(101, u'a'), false},
                                         NameCase {"HundredAndOneWithBlanksAround",
                                                   u" "_s + QString(101, u'a') + u" "_s, false},
                                         // Counted in UTF-16 code units: 51 pairs are 102.
                                         NameCase {"FiftyOnePairs", u"😀"_s.repeated(51), false},
                                         NameCase {"FiftyPairs", u"😀"_s.repeated(50), true}),
                         test::CaseName());

struct DocumentCase
{
    const char *name;
    // Holds nullopt for a document that does not exist, as distinct from one that exists with the
    // wrong shape.
    std::optional<Value> document;
    bool usable;
};

class CustomerContactProfileUsableTest : public testing::TestWithParam<DocumentCase>
{ };

TEST_P(CustomerContactProfileUsableTest, AcceptsOnlyThisCustomersStandingProfile)
{
    const DocumentCase &c = GetParam();
    if (c.usable) {
        EXPECT_NO_THROW(CustomerContactProfile::requireUsable(c.document, u"uid-1"_s));
        return;
    }
    try {
        CustomerContactProfile::requireUsable(c.document, u"uid-1"_s);
        ADD_FAILURE() << "accepted";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(),
                  u"This customer profile is unavailable. Please sign in again."_s);
    }
}

// A uid that is absent or null is tolerated, but one that is present must be the text "uid-1", so
// the number 1 is refused. The role is compared with its case, so "Customer" fails. A flag blocks
// the profile when it is the boolean true; the text "true" does not.
INSTANTIATE_TEST_SUITE_P(
    Documents, CustomerContactProfileUsableTest,
    testing::Values(
        DocumentCase {"Customer", kProfile, true},
        DocumentCase {"WithoutUid", without(kProfile, u"uid"), true},
        DocumentCase {"UidNull", with(kProfile, {{u"uid"_s, Value()}}), true},
        DocumentCase {
            "FlagsFalse",
            with(kProfile, {{u"accountDeactivated"_s, false}, {u"adminAccessBlocked"_s, false}}),
            true},
        DocumentCase {"FlagAsText", with(kProfile, {{u"accountDeactivated"_s, u"true"_s}}), true},
        DocumentCase {"Missing", std::nullopt, false},
        DocumentCase {"NotAMap", Value(u"customer"_s), false},
        DocumentCase {"Owner", with(kProfile, {{u"role"_s, u"owner"_s}}), false},
        DocumentCase {"NoRole", without(kProfile, u"role"), false},
        DocumentCase {"RoleInCapitals", with(kProfile, {{u"role"_s, u"Customer"_s}}), false},
        DocumentCase {"AnotherUid", with(kProfile, {{u"uid"_s, u"uid-2"_s}}), false},
        DocumentCase {"UidAsNumber", with(kProfile, {{u"uid"_s, 1}}), false},
        DocumentCase {"Deactivated", with(kProfile, {{u"accountDeactivated"_s, true}}), false},
        DocumentCase {"Blocked", with(kProfile, {{u"adminAccessBlocked"_s, true}}), false}),
    test::CaseName());

} // namespace
} // namespace parvelo::customer_contact_profile_test
