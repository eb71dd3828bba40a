/*
 * Checks how a signed-in person is let into a politician's reception. Business access, office
 * category, sign-in and the reading of the visitor grant go in together, and one decision comes
 * out with a state, a message and the control and owner flags. Two smaller questions use the same
 * access input: which phone number's grant has to be followed, and whether the reception still
 * holds. The builders at the top default to values that pass, so a case can change just the part
 * it is about.
 */
#include "models/visitors/politician_reception_access.h"

#include "models/staff/staff_grant_schema.h"

#include <gtest/gtest.h>

#include <optional>

namespace parvelo::politician_reception_access_test {
namespace {

using namespace Qt::StringLiterals;
using State = PoliticianReceptionAccess::State;

// Doubles as the owner's uid: an owner role opens the office only when the sign-in carries this
// same value.
const QString kBusiness = u"owner-1"_s;
const QString kStaff = u"staff-1"_s;
const QString kPhone = u"+919800000002"_s;
const Value kPolitician(u"Politician"_s);

BusinessAccess access(const QString &role, const QString &businessId = kBusiness,
                      bool allowed = true)
{
    BusinessAccess::Fields fields;
    fields.allowed = allowed;
    fields.businessId = businessId;
    fields.role = role;
    return BusinessAccess(fields);
}

// A finished reading: an empty optional means there was no grant document, which is a different
// outcome from waiting or failed.
VisitorGrantReading read(std::optional<Value> data)
{
    return {.waiting = false, .failed = false, .data = std::move(data)};
}

// Starts from the map the schema writes, so the field names follow StaffGrantSchema, and then
// overwrites enabled, which visitorGrantData offers no argument for.
Value grantData(bool enabled, bool control, const QString &phone = kPhone)
{
    ValueMap data = StaffGrantSchema::visitorGrantData(kBusiness, phone, control).map();
    data.insert(u"enabled"_s, enabled);
    return Value(data);
}

TEST(PoliticianReceptionAccessTest, DecidesWhoSeesTheVisitsAndWhoCallsThemIn)
{
    const PoliticianReceptionSignIn owner {.uid = kBusiness, .phoneNumber = std::nullopt};
    const PoliticianReceptionSignIn staff {.uid = kStaff, .phoneNumber = kPhone};
    // Empty rather than absent: a number that is present but blank must not pass as verified.
    const PoliticianReceptionSignIn staffWithoutPhone {.uid = kStaff, .phoneNumber = u""_s};
    // A default reading counts as still waiting. The owner's row uses it too, which shows that an
    // owner is let in without a grant being read.
    const VisitorGrantReading none;
    const struct
    {
        const char *who;
        BusinessAccess access;
        Value category;
        std::optional<PoliticianReceptionSignIn> signIn;
        VisitorGrantReading grant;
        State state;
        // Empty for the open and checking states; a refusal carries the text to show.
        QString message;
        bool mayControl;
        bool owner;
    } cases[] = {
        {"the owner", access(u"owner"_s), kPolitician, owner, none, State::open, {}, true, true},
        {"an office that is not a politician's", access(u"owner"_s), Value(u"Office"_s), owner,
         none, State::refused, PoliticianReceptionAccess::officeUnavailableText, false, false},
        {"access refused", access(u"owner"_s, kBusiness, false), kPolitician, owner, none,
         State::refused, PoliticianReceptionAccess::officeUnavailableText, false, false},
        {"access to another business", access(u"owner"_s, u"owner-2"_s), kPolitician, owner, none,
         State::refused, PoliticianReceptionAccess::officeUnavailableText, false, false},
        {"nobody signed in", access(u"owner"_s), kPolitician, std::nullopt, none, State::refused,
         PoliticianReceptionAccess::officeUnavailableText, false, false},
        // An owner's role with another account is nobody's reception.
        {"an owner's role for another uid", access(u"owner"_s), kPolitician, staff,
         read(grantData(true, true)), State::refused, PoliticianReceptionAccess::verifiedStaffText,
         false, false},
        {"staff without a phone number", access(u"staff"_s), kPolitician, staffWithoutPhone,
         read(grantData(true, true)), State::refused, PoliticianReceptionAccess::verifiedStaffText,
         false, false},
        {"staff whose grant is still read",
         access(u"staff"_s),
         kPolitician,
         staff,
         none,
         State::checking,
         {},
         false,
         false},
        {"staff whose grant cannot be read",
         access(u"staff"_s),
         kPolitician,
         staff,
         {.waiting = false, .failed = true, .data = std::nullopt},
         State::refused,
         PoliticianReceptionAccess::grantUnreadableText,
         false,
         false},
        {"staff without a grant", access(u"staff"_s), kPolitician, staff, read(std::nullopt),
         State::refused, PoliticianReceptionAccess::grantDisabledText, false, false},
        {"staff whose grant is off", access(u"staff"_s), kPolitician, staff,
         read(grantData(false, true)), State::refused, PoliticianReceptionAccess::grantDisabledText,
         false, false},
        {"staff whose grant names another number", access(u"staff"_s), kPolitician, staff,
         read(grantData(true, true, u"+919800000009"_s)), State::refused,
         PoliticianReceptionAccess::grantDisabledText, false, false},
        {"staff who register only",
         access(u"staff"_s),
         kPolitician,
         staff,
         read(grantData(true, false)),
         State::open,
         {},
         false,
         false},
        {"staff who call visitors in",
         access(u"staff"_s),
         kPolitician,
         staff,
         read(grantData(true, true)),
         State::open,
         {},
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who);
        const PoliticianReceptionAccess decision
            = evaluatePoliticianReceptionAccess(c.access, c.category, kBusiness, c.signIn, c.grant);
        EXPECT_EQ(decision.state, c.state);
        EXPECT_EQ(decision.message, c.message);
        // A grant that is enabled but lacks the visits right still opens the office, with
        // mayControl false, so state alone does not tell whether visitors may be called in.
        EXPECT_EQ(decision.mayControl, c.mayControl);
        EXPECT_EQ(decision.owner, c.owner);
    }
}

// Tells which number's grant to read before a decision is possible. No number means there is no
// grant to wait for, either because the owner needs none or because the person is refused anyway.
TEST(PoliticianReceptionAccessTest, OnlyStaffWithANumberHaveAGrantToFollow)
{
    // The owner has a number here, unlike in the test above, so an empty result comes from the
    // role and not from a missing phone.
    const PoliticianReceptionSignIn owner {.uid = kBusiness, .phoneNumber = kPhone};
    const PoliticianReceptionSignIn staff {.uid = kStaff, .phoneNumber = kPhone};
    const PoliticianReceptionSignIn staffWithoutPhone {.uid = kStaff, .phoneNumber = std::nullopt};
    const struct
    {
        const char *who;
        BusinessAccess access;
        std::optional<PoliticianReceptionSignIn> signIn;
        std::optional<QString> number;
    } cases[] = {
        {"staff", access(u"staff"_s), staff, kPhone},
        {"the owner, whatever their number", access(u"owner"_s), owner, std::nullopt},
        // Staff whose uid is the business id are still staff: their grant is followed.
        {"staff on the business's own uid", access(u"staff"_s), owner, kPhone},
        {"staff without a number", access(u"staff"_s), staffWithoutPhone, std::nullopt},
        {"an owner's role for another uid", access(u"owner"_s), staff, std::nullopt},
        {"access refused", access(u"staff"_s, kBusiness, false), staff, std::nullopt},
        {"nobody signed in", access(u"staff"_s), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(politicianReceptionGrantNumber(c.access, kPolitician, kBusiness, c.signIn),
                  c.number);
    }
}

// This check takes a plain signed-in flag and no grant. It is true only when access is allowed, is
// for this business, the category is the politician's and somebody is signed in; each refusal
// below breaks one of these.
TEST(PoliticianReceptionAccessTest, HoldsOnlyForThisPoliticiansOfficeWhileSomebodyIsSignedIn)
{
    EXPECT_TRUE(politicianReceptionHolds(access(u"staff"_s), kPolitician, kBusiness, true));
    EXPECT_FALSE(politicianReceptionHolds(access(u"staff"_s), kPolitician, kBusiness, false));
    EXPECT_FALSE(politicianReceptionHolds(access(u"staff"_s), Value(u"Clinic"_s), kBusiness, true));
    // A null category is refused like a different one, without an error.
    EXPECT_FALSE(politicianReceptionHolds(access(u"staff"_s), Value(), kBusiness, true));
    EXPECT_FALSE(
        politicianReceptionHolds(access(u"staff"_s, u"owner-2"_s), kPolitician, kBusiness, true));
    EXPECT_FALSE(politicianReceptionHolds(access(u"staff"_s, kBusiness, false), kPolitician,
                                          kBusiness, true));
}

} // namespace
} // namespace parvelo::politician_reception_access_test
