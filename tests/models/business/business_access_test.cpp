/*
 * Pins down who may enter a business and with which rights. Two functions work in sequence:
 * confirmedMembership merges a staff assignment with the owner's grant, and evaluateBusinessAccess
 * weighs that membership, the business profile, the user document and the session in a fixed order
 * of checks, where the first match decides. Inputs holds those four values in an allowed state, a
 * table row changes some of them, and describe() flattens the resulting BusinessAccess into one
 * line for comparison. The remaining tests cover the navigation key, session matching and the form
 * of a business id.
 */
#include "models/business/business_access.h"

#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::business_access_test {
namespace {

using test::with;
using test::without;

// Doubles as the business id: an owner's business carries the owner's own uid, and staff documents
// point to it.
const char kOwnerUid[] = "owner-1";
const char kStaffUid[] = "staff-1";
const char kStaffPhone[] = "+919876543210";

// Also stands in decisions that refuse nothing: the allowed, the waiting and the pending
// registration rows all expect it.
const char kDefaultMessage[] = "Business access is unavailable. Please contact the owner.";
const char kProfileNotLoaded[] = "Your profile could not be loaded. Retry or sign in again.";
const char kAdminBlockedAccount[]
    = "इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है। एडमिन से संपर्क करें।";
const char kAccountDeactivated[] = "आपकी अकाउंट रिक्वेस्ट स्वीकार हो चुकी है। क्लिनिक खाता "
                                   "निष्क्रिय है। सहायता के लिए एडमिन से संपर्क करें।";
const char kNoBusinessRole[] = "This account does not have business access. Sign in again.";
const char kAccountBlocked[] = "Your account has been blocked. Please contact the administrator.";
const char kStaffInactive[]
    = "Your staff profile is inactive or incomplete. Sign in again or contact the owner.";
const char kMembershipIncomplete[]
    = "Your business membership is incomplete. Please contact the owner.";
const char kStaffAccessRemoved[]
    = "Your staff access was removed or changed. Please contact the owner.";
// Same sentence as the start of kAdminBlockedAccount, without the advice to contact the
// administrator. The rows compare the whole text, so they can tell a blocked account from a
// blocked business.
const char kAdminBlockedBusiness[] = "इस क्लिनिक को एडमिन ने अस्थायी रूप से ब्लॉक किया है।";
const char kBusinessDeactivated[] = "इस क्लिनिक का खाता एडमिन द्वारा निष्क्रिय किया गया है।";
const char kBusinessInactive[]
    = "This business is inactive or blocked. Please contact the owner or administrator.";

// Everything the decision sees, starting from a staff member or an owner whom it allows.
struct Inputs
{
    // An empty optional means that the document or session is absent, which is a different case
    // from a document that lacks a field.
    std::optional<Value> membership;
    std::optional<Value> business;
    std::optional<Value> user;
    std::optional<BusinessSession> session;

    BusinessAccess evaluate() const
    {
        // The first three arguments share one type, so swapping them would still compile; keep
        // them in the order membership, business, user.
        return evaluateBusinessAccess(membership, business, user, session);
    }

    static Value assignment()
    {
        return Value(ValueMap {
            {u"businessId"_s, kOwnerUid},
            {u"name"_s, "Asha"},
        });
    }

    static Value grant()
    {
        // Leaves canManagePayments out, so the default staff member ends up with queue control but
        // without the payment right.
        return Value(ValueMap {
            {u"enabled"_s, true},
            {u"businessId"_s, kOwnerUid},
            {u"phoneE164"_s, kStaffPhone},
            {u"canControlQueue"_s, true},
        });
    }

    static Inputs staff()
    {
        Inputs inputs;
        // Built by the real merge and not by hand, so the staff rows also depend on
        // confirmedMembership. The number here must equal the one in grant() and the one in the
        // session below, or the starting state would already be refused.
        inputs.membership = confirmedMembership(assignment(), grant(), u"+919876543210");
        inputs.business = Value(ValueMap {{u"role"_s, "owner"}, {u"status"_s, "active"}});
        inputs.user = Value(ValueMap {
            {u"role"_s, "staff"},
            {u"status"_s, "active"},
            {u"businessId"_s, kOwnerUid},
        });
        inputs.session = BusinessSession {u"staff-1"_s, u"+919876543210"_s};
        return inputs;
    }

    static Inputs owner()
    {
        // Membership and business stay empty because an owner is judged by the user document
        // alone. The session has no phone number, which is why the owner rows expect
        // "owner-1/null".
        Inputs inputs;
        inputs.user = Value(ValueMap {{u"role"_s, "owner"}, {u"status"_s, "active"}});
        inputs.session = BusinessSession {u"owner-1"_s, std::nullopt};
        return inputs;
    }

    Inputs &setUser(const char *key, Value value)
    {
        // Needs a user document to be present, so call it before any reset of user. Returning a
        // reference allows chained calls; the lambdas in the tables return by value, so the result
        // is copied out before the temporary Inputs is gone.
        user = with(*user, {{QString::fromUtf8(key), std::move(value)}});
        return *this;
    }
    Inputs &setBusiness(const char *key, Value value)
    {
        // Usable from staff() only, since owner() leaves business empty and there would be nothing
        // to dereference.
        business = with(*business, {{QString::fromUtf8(key), std::move(value)}});
        return *this;
    }
    Inputs &setMembership(const char *key, Value value)
    {
        // Edits the finished membership and so bypasses confirmedMembership. That lets a row hold
        // states the merge would not produce, such as ownerConfirmed as the text "true".
        membership = with(*membership, {{QString::fromUtf8(key), std::move(value)}});
        return *this;
    }
};

// Every field of a decision in one line, so that a failing row shows the whole difference.
std::string describe(const BusinessAccess &access)
{
    // An absent value is printed as "null", so it can be told from an empty text, which prints as
    // nothing.
    const auto text = [](const std::optional<QString> &value) {
        return value ? value->toStdString() : std::string("null");
    };
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // The order is session key, allowed, registration pending, business id, role, queue right,
    // payment right, then the message. A session key holds a slash of its own, so
    // "owner-1/null/true/..." starts with uid and phone, and "true" is the allowed flag.
    return (access.checking() ? "checking " : "") + text(access.sessionKey()) + "/"
        + flag(access.allowed()) + "/" + flag(access.registrationPending()) + "/"
        + text(access.businessId()) + "/" + text(access.role()) + "/"
        + flag(access.canControlQueue()) + "/" + flag(access.canManagePayments()) + " | "
        + access.message().toStdString();
}

std::string expected(const std::string &fields, const char *message)
{
    // Must use the same separator as describe(), or no row could match.
    return fields + " | " + message;
}

// These strings are built at start-up in the order they are written, so kStaffSession has to stay
// above kStaffDenial, which is made from it.
const std::string kStaffSession = std::string(kStaffUid) + "/" + kStaffPhone;
// The refusal that names nobody: no session key, business or role.
const std::string kPlainRefusal = "null/false/false/null/null/false/false";
// Keeps the session key but names no business or role, while the owner's version below names both.
// Which of the three a check returns is part of what the tables verify.
const std::string kStaffDenial = kStaffSession + "/false/false/null/null/false/false";
const std::string kOwnerDenial = "owner-1/null/false/false/owner-1/owner/false/false";

struct DecisionCase
{
    const char *name;
    // A function rather than a finished value, so each row builds its own Inputs when it runs and
    // cannot disturb another row.
    std::function<Inputs()> inputs;
    std::string expected;
};

void runDecisionCases(const std::vector<DecisionCase> &cases)
{
    for (const DecisionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const BusinessAccess access = c.inputs().evaluate();
        EXPECT_EQ(describe(access), c.expected);
        // A decision made from actual inputs is final, even when it refuses; only the waiting
        // state reports that it is still checking.
        EXPECT_FALSE(access.checking());
    }
}

TEST(EvaluateBusinessAccess, FollowsTheDecisionTable)
{
    // The number before each name is the place of the check in the decision order. Rows 12 are the
    // allowed outcomes, and rows 13 are what remains when no earlier check matched and the
    // business is not an active owner's. Rows sharing a number show different ways into the same
    // outcome.
    runDecisionCases({
        {"1: no session",
         [] {
             Inputs inputs = Inputs::owner();
             // The user document is still a valid owner's, so the missing session alone causes the
             // refusal.
             inputs.session.reset();
             return inputs;
         },
         expected(kPlainRefusal, kProfileNotLoaded)},
        {"1: no user document",
         [] {
             Inputs inputs = Inputs::staff();
             // The session is present here, yet the refusal does not carry its key.
             inputs.user.reset();
             return inputs;
         },
         expected(kPlainRefusal, kProfileNotLoaded)},
        {"2: owner blocked by the administrator",
         [] { return Inputs::owner().setUser("adminAccessBlocked", true); },
         expected(kOwnerDenial, kAdminBlockedAccount)},
        {"2: staff blocked by the administrator",
         [] { return Inputs::staff().setUser("adminAccessBlocked", true); },
         expected(kStaffDenial, kAdminBlockedAccount)},
        {"3: owner account deactivated",
         [] { return Inputs::owner().setUser("accountDeactivated", true); },
         expected(kOwnerDenial, kAccountDeactivated)},
        {"4: owner awaiting registration",
         [] { return Inputs::owner().setUser("status", "pending_registration"); },
         expected("owner-1/null/true/true/owner-1/owner/false/false", kDefaultMessage)},
        {"5: customer", [] { return Inputs::owner().setUser("role", "customer"); },
         expected(kPlainRefusal, kNoBusinessRole)},
        {"5: pharmacy", [] { return Inputs::owner().setUser("role", "pharmacy"); },
         expected(kPlainRefusal, kNoBusinessRole)},
        {"5: pathology", [] { return Inputs::owner().setUser("role", "pathology"); },
         expected(kPlainRefusal, kNoBusinessRole)},
        {"5: role in another letter case", [] { return Inputs::owner().setUser("role", "Owner"); },
         expected(kPlainRefusal, kNoBusinessRole)},
        {"5: no role",
         [] {
             Inputs inputs = Inputs::owner();
             // Removes the field altogether; a missing role is treated like one without business
             // access.
             inputs.user = without(*inputs.user, u"role"_s);
             return inputs;
         },
         expected(kPlainRefusal, kNoBusinessRole)},
        {"6: owner blocked", [] { return Inputs::owner().setUser("status", "blocked"); },
         expected(kOwnerDenial, kAccountBlocked)},
        {"6: staff blocked", [] { return Inputs::staff().setUser("status", "blocked"); },
         expected(kStaffDenial, kAccountBlocked)},
        {"7: staff awaiting registration",
         [] { return Inputs::staff().setUser("status", "pending_registration"); },
         expected(kPlainRefusal, kStaffInactive)},
        {"7: staff without status",
         [] {
             Inputs inputs = Inputs::staff();
             // A missing status does not count as active for staff.
             inputs.user = without(*inputs.user, u"status"_s);
             return inputs;
         },
         expected(kPlainRefusal, kStaffInactive)},
        {"8: business id with a leading blank",
         [] { return Inputs::staff().setUser("businessId", " owner-1"); },
         expected(kPlainRefusal, kMembershipIncomplete)},
        {"8: business id holding a slash",
         [] { return Inputs::staff().setUser("businessId", "owner-1/x"); },
         expected(kPlainRefusal, kMembershipIncomplete)},
        {"8: no business id",
         [] {
             Inputs inputs = Inputs::staff();
             // With no business id there is nothing to compare the membership with, so this ends
             // at check 8 and does not reach the membership check.
             inputs.user = without(*inputs.user, u"businessId"_s);
             return inputs;
         },
         expected(kPlainRefusal, kMembershipIncomplete)},
        {"9: session without a phone number",
         [] {
             Inputs inputs = Inputs::staff();
             // The membership still holds the number, but without one in the session it cannot be
             // matched to this person.
             inputs.session->phoneNumber.reset();
             return inputs;
         },
         expected(kPlainRefusal, kStaffAccessRemoved)},
        {"9: no membership",
         [] {
             Inputs inputs = Inputs::staff();
             inputs.membership.reset();
             return inputs;
         },
         expected(kPlainRefusal, kStaffAccessRemoved)},
        {"9: membership of another business",
         [] { return Inputs::staff().setMembership("businessId", "owner-2"); },
         expected(kPlainRefusal, kStaffAccessRemoved)},
        {"9: membership not confirmed by the owner",
         [] { return Inputs::staff().setMembership("ownerConfirmed", "true"); },
         expected(kPlainRefusal, kStaffAccessRemoved)},
        {"9: membership not enabled", [] { return Inputs::staff().setMembership("enabled", 1); },
         expected(kPlainRefusal, kStaffAccessRemoved)},
        {"9: membership of another phone number",
         [] { return Inputs::staff().setMembership("phoneE164", "+919876543211"); },
         expected(kPlainRefusal, kStaffAccessRemoved)},
        {"10: business blocked by the administrator",
         [] { return Inputs::staff().setBusiness("adminAccessBlocked", true); },
         expected(kStaffDenial, kAdminBlockedBusiness)},
        {"11: business deactivated",
         [] { return Inputs::staff().setBusiness("accountDeactivated", true); },
         expected(kStaffDenial, kBusinessDeactivated)},
        {"12: owner", [] { return Inputs::owner(); },
         expected("owner-1/null/true/false/owner-1/owner/true/true", kDefaultMessage)},
        {"12: staff with queue control and payments missing", [] { return Inputs::staff(); },
         expected(kStaffSession + "/true/false/owner-1/staff/true/false", kDefaultMessage)},
        {"12: staff with payments only",
         [] {
             Inputs inputs = Inputs::staff();
             // Turns the rights of the default grant around: queue control is removed and payments
             // are added. The result goes through confirmedMembership again, so the row follows
             // both rights from the grant to the final decision.
             const Value grant = with(without(Inputs::grant(), u"canControlQueue"_s),
                                      {{u"canManagePayments"_s, true}});
             inputs.membership = confirmedMembership(Inputs::assignment(), grant, u"+919876543210");
             return inputs;
         },
         expected(kStaffSession + "/true/false/owner-1/staff/false/true", kDefaultMessage)},
        {"13: owner profile blocked",
         [] { return Inputs::staff().setBusiness("status", "blocked"); },
         expected(kStaffDenial, kBusinessInactive)},
        {"13: owner profile missing",
         [] {
             Inputs inputs = Inputs::staff();
             // The membership is in order, so this gets past check 9 and fails only for want of an
             // active owner profile. The denial therefore keeps the staff session key.
             inputs.business.reset();
             return inputs;
         },
         expected(kStaffDenial, kBusinessInactive)},
        {"13: business profile that is not an owner's",
         [] { return Inputs::staff().setBusiness("role", "staff"); },
         expected(kStaffDenial, kBusinessInactive)},
        {"13: owner with an unknown status",
         [] { return Inputs::owner().setUser("status", "new"); },
         expected(kOwnerDenial, kBusinessInactive)},
    });
}

TEST(EvaluateBusinessAccess, AppliesTheFirstCheckThatMatches)
{
    // Each row makes at least two checks match at once and expects the outcome of the earlier one.
    // Moving a check in evaluateBusinessAccess would leave the single-fault table above passing
    // but fail here.
    runDecisionCases({
        {"administrator block before registration",
         [] {
             // Pending registration alone would report registrationPending as true; the
             // administrator's block has to suppress that as well as change the message.
             return Inputs::owner()
                 .setUser("status", "pending_registration")
                 .setUser("adminAccessBlocked", true);
         },
         expected(kOwnerDenial, kAdminBlockedAccount)},
        {"administrator block before deactivation",
         [] {
             return Inputs::owner()
                 .setUser("accountDeactivated", true)
                 .setUser("adminAccessBlocked", true);
         },
         expected(kOwnerDenial, kAdminBlockedAccount)},
        {"deactivation before registration",
         [] {
             return Inputs::owner()
                 .setUser("status", "pending_registration")
                 .setUser("accountDeactivated", true);
         },
         expected(kOwnerDenial, kAccountDeactivated)},
        {"administrator block before a role without business access",
         [] {
             return Inputs::owner().setUser("role", "customer").setUser("adminAccessBlocked", true);
         },
         // A denial sets the session but names a business only for an owner.
         expected("owner-1/null/false/false/null/null/false/false", kAdminBlockedAccount)},
        {"role without business access before a blocked status",
         [] { return Inputs::owner().setUser("role", "customer").setUser("status", "blocked"); },
         expected(kPlainRefusal, kNoBusinessRole)},
        {"blocked status before an incomplete membership",
         [] { return Inputs::staff().setUser("status", "blocked").setUser("businessId", ""); },
         expected(kStaffDenial, kAccountBlocked)},
        {"inactive staff before an incomplete membership",
         [] { return Inputs::staff().setUser("status", "invited").setUser("businessId", ""); },
         expected(kPlainRefusal, kStaffInactive)},
        {"incomplete membership before a missing phone number",
         [] {
             // The trailing blank spoils the business id and the next line takes the phone number
             // away, so checks 8 and 9 both apply and 8 wins.
             Inputs inputs = Inputs::staff().setUser("businessId", "owner-1 ");
             inputs.session->phoneNumber.reset();
             return inputs;
         },
         expected(kPlainRefusal, kMembershipIncomplete)},
        {"removed staff access before a blocked business",
         [] {
             // Without a valid membership the person gets the plain refusal and does not learn
             // that the business is blocked.
             Inputs inputs = Inputs::staff().setBusiness("adminAccessBlocked", true);
             inputs.membership.reset();
             return inputs;
         },
         expected(kPlainRefusal, kStaffAccessRemoved)},
        {"business block before business deactivation",
         [] {
             // Checks 10, 11 and 13 all match. The order of the setter calls plays no part, since
             // the decision is made only once all three values are in place.
             return Inputs::staff()
                 .setBusiness("accountDeactivated", true)
                 .setBusiness("adminAccessBlocked", true)
                 .setBusiness("status", "blocked");
         },
         expected(kStaffDenial, kAdminBlockedBusiness)},
        {"business deactivation before an inactive business",
         [] {
             return Inputs::staff()
                 .setBusiness("accountDeactivated", true)
                 .setBusiness("status", "blocked");
         },
         expected(kStaffDenial, kBusinessDeactivated)},
    });
}

TEST(EvaluateBusinessAccess, CountsOnlyTheBooleanTrue)
{
    // The text "true" and the number 1 are not taken as true. That works in both directions: such
    // a value does not block an owner, and it does not give a staff member queue control either.
    // The status is compared just as strictly, so "active " with a blank at the end is not active.
    runDecisionCases({
        {"administrator block as text",
         [] { return Inputs::owner().setUser("adminAccessBlocked", "true"); },
         expected("owner-1/null/true/false/owner-1/owner/true/true", kDefaultMessage)},
        {"deactivation as a number",
         [] { return Inputs::owner().setUser("accountDeactivated", 1); },
         expected("owner-1/null/true/false/owner-1/owner/true/true", kDefaultMessage)},
        {"queue right as text",
         [] { return Inputs::staff().setMembership("canControlQueue", "true"); },
         expected(kStaffSession + "/true/false/owner-1/staff/false/false", kDefaultMessage)},
        {"status with a trailing blank",
         [] { return Inputs::owner().setUser("status", "active "); },
         expected(kOwnerDenial, kBusinessInactive)},
    });
}

TEST(EvaluateBusinessAccess, IgnoresTheStaffDocumentsForAnOwner)
{
    // The owner's own document is the business profile; a stray business document or
    // membership must neither grant nor take away anything.
    Inputs inputs = Inputs::owner();
    // For a staff member this blocked profile would end in the refusal of check 13.
    inputs.business = Value(ValueMap {{u"role"_s, "owner"}, {u"status"_s, "blocked"}});
    // Names another business and lacks every confirmation, which would fail check 9 for staff.
    inputs.membership = Value(ValueMap {{u"businessId"_s, "owner-2"}});
    EXPECT_EQ(describe(inputs.evaluate()),
              expected("owner-1/null/true/false/owner-1/owner/true/true", kDefaultMessage));
}

TEST(ConfirmedMembership, OverlaysTheGrantOnTheAssignment)
{
    // Claims the payment right and denies the owner's confirmation. Neither may survive the merge,
    // whatever the assignment says.
    const Value assignment(ValueMap {
        {u"businessId"_s, kOwnerUid},
        {u"name"_s, "Asha"},
        {u"designation"_s, "Reception"},
        {u"canManagePayments"_s, true},
        {u"ownerConfirmed"_s, false},
    });
    // Shares the name field with the assignment, and the grant's "Asha K" must win. The
    // designation is missing here, so the assignment's value is kept.
    const Value grant(ValueMap {
        {u"enabled"_s, true},
        {u"businessId"_s, kOwnerUid},
        {u"phoneE164"_s, kStaffPhone},
        {u"name"_s, "Asha K"},
        {u"canControlQueue"_s, "yes"},
    });
    const Value expectedMembership(ValueMap {
        {u"businessId"_s, kOwnerUid},
        {u"name"_s, "Asha K"},
        {u"designation"_s, "Reception"},
        // The rights come from the grant alone, and only its boolean true counts.
        {u"canManagePayments"_s, false},
        {u"ownerConfirmed"_s, true},
        {u"enabled"_s, true},
        {u"phoneE164"_s, kStaffPhone},
        {u"canControlQueue"_s, false},
    });
    // Comparing an optional with a plain value also fails when the optional is empty, so this line
    // proves both that a membership came back and what it holds.
    EXPECT_EQ(confirmedMembership(assignment, grant, u"+919876543210"), expectedMembership);

    // Counterpart to the "yes" and the missing right above: with the boolean true in the grant,
    // both rights must come through.
    const Value fullGrant
        = with(with(grant, {{u"canControlQueue"_s, true}}), {{u"canManagePayments"_s, true}});
    const std::optional<Value> full = confirmedMembership(assignment, fullGrant, u"+919876543210");
    // Has to stop the test when empty, because the next lines dereference the result.
    ASSERT_TRUE(full);
    EXPECT_TRUE((*full)[u"canControlQueue"].isTrue());
    EXPECT_TRUE((*full)[u"canManagePayments"].isTrue());
}

TEST(ConfirmedMembership, RequiresTheOwnersGrantForThisAssignment)
{
    struct Case
    {
        const char *name;
        std::optional<Value> assignment;
        std::optional<Value> grant;
        const char16_t *phone;
    };
    const Value assignment = Inputs::assignment();
    const Value grant = Inputs::grant();
    // Each row departs from a matching trio of assignment, grant and phone number. In the last row
    // both business ids are missing: two absent ids must not count as equal, or a grant that names
    // no business would confirm an assignment that names none.
    const Case cases[] = {
        {"no assignment", std::nullopt, grant, u"+919876543210"},
        {"no grant", assignment, std::nullopt, u"+919876543210"},
        {"grant for another business", assignment, with(grant, {{u"businessId"_s, "owner-2"}}),
         u"+919876543210"},
        {"assignment moved to another business", with(assignment, {{u"businessId"_s, "owner-2"}}),
         grant, u"+919876543210"},
        {"disabled grant", assignment, with(grant, {{u"enabled"_s, false}}), u"+919876543210"},
        {"grant enabled as text", assignment, with(grant, {{u"enabled"_s, "true"}}),
         u"+919876543210"},
        {"grant without enabled", assignment, without(grant, u"enabled"_s), u"+919876543210"},
        {"grant for another phone number", assignment, grant, u"+919876543211"},
        {"grant without a phone number", assignment, without(grant, u"phoneE164"_s),
         u"+919876543210"},
        {"neither names a business", without(assignment, u"businessId"_s),
         without(grant, u"businessId"_s), u"+919876543210"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(confirmedMembership(c.assignment, c.grant, c.phone), std::nullopt);
    }
    // The unchanged pair is accepted, which shows that the refusals above come from each row's
    // change and not from the shared starting values.
    EXPECT_NE(confirmedMembership(assignment, grant, u"+919876543210"), std::nullopt);
}

TEST(BusinessAccess, WritesTheNavigationKeyInItsFixedOrder)
{
    // Even with nothing set, the key keeps its seven places, with "null" for a missing text.
    EXPECT_EQ(BusinessAccess(BusinessAccess::Fields {}).navigationKey().toStdString(),
              "null/false/false/null/null/false/false");

    BusinessAccess::Fields fields;
    fields.sessionKey = u"u1/+911234567890"_s;
    fields.allowed = true;
    fields.businessId = u"b1"_s;
    fields.role = u"staff"_s;
    // Sets the first and last flags, while the next block sets the two middle ones. Together they
    // show that each flag is written in its own place.
    fields.canManagePayments = true;
    EXPECT_EQ(BusinessAccess(fields).navigationKey().toStdString(),
              "u1/+911234567890/true/false/b1/staff/false/true");

    // Clears what the previous block set, so its texts and flags do not leak into the next key.
    fields = {};
    fields.registrationPending = true;
    fields.canControlQueue = true;
    EXPECT_EQ(BusinessAccess(fields).navigationKey().toStdString(),
              "null/false/true/null/null/true/false");
}

TEST(BusinessAccess, LeavesTheMessageOutOfTheNavigationKey)
{
    // A refusal for another reason must not throw away the pages under the gate.
    const BusinessAccess removed = Inputs::staff().setMembership("enabled", false).evaluate();
    const BusinessAccess incomplete = Inputs::staff().setUser("businessId", "").evaluate();
    EXPECT_NE(removed.message(), incomplete.message());
    EXPECT_EQ(removed.navigationKey(), incomplete.navigationKey());
    // Equality still takes the message into account, so code that compares whole decisions notices
    // the change even though the navigation key stays the same.
    EXPECT_FALSE(removed == incomplete);
}

TEST(BusinessAccess, KeysTheSessionByUidAndPhone)
{
    Inputs staff = Inputs::staff();
    EXPECT_EQ(staff.evaluate().sessionKey(), u"staff-1/+919876543210"_s);

    // An owner without a phone number: the text "null" stands in for it.
    EXPECT_EQ(Inputs::owner().evaluate().sessionKey(), u"owner-1/null"_s);

    Inputs ownerWithPhone = Inputs::owner();
    // An owner's phone number does enter the session key, although the next test shows that it
    // does not affect the owner's navigation key.
    ownerWithPhone.session->phoneNumber = u"+911234567890"_s;
    EXPECT_EQ(ownerWithPhone.evaluate().sessionKey(), u"owner-1/+911234567890"_s);
}

TEST(BusinessAccess, KeysTheNavigationByThePhoneOnlyWhereTheMembershipHangsOnIt)
{
    // A staff member's grant is found by the number; an owner's business is the owner's own.
    struct Case
    {
        const char *role;
        bool pagesStay;
    };
    // The two rows differ only in role. For the owner a new number must leave the navigation key
    // as it was; for staff the key must change with it.
    for (const Case &c : {Case {"owner", true}, Case {"staff", false}}) {
        SCOPED_TRACE(c.role);
        BusinessAccess::Fields fields;
        fields.allowed = true;
        fields.businessId = u"b1"_s;
        fields.role = QString::fromLatin1(c.role);
        fields.sessionKey = u"u1/+911234567890"_s;
        const BusinessAccess before(fields);
        // Same uid, with only the last digit of the number changed.
        fields.sessionKey = u"u1/+911234567891"_s;
        const BusinessAccess after(fields);
        EXPECT_EQ(before.navigationKey() == after.navigationKey(), c.pagesStay)
            << before.navigationKey().toStdString() << " / " << after.navigationKey().toStdString();
        // Keeps the number of the "after" decision and changes only the uid, so a difference can
        // come from the user alone. It must show for an owner too, or one owner's pages would stay
        // open for another.
        fields.sessionKey = u"u2/+911234567891"_s;
        EXPECT_NE(BusinessAccess(fields).navigationKey(), after.navigationKey()) << "another user";
    }
}

TEST(BusinessAccess, HasAWaitingStateAndPlainRefusals)
{
    const BusinessAccess waiting = BusinessAccess::waiting();
    // Waiting has the same fields as a plain refusal and is marked only by the checking flag, so a
    // caller must test that flag before treating it as a refusal.
    EXPECT_EQ(describe(waiting), "checking " + expected(kPlainRefusal, kDefaultMessage));

    const BusinessAccess refused = BusinessAccess::refused(u"Your session ended. Sign in again."_s);
    EXPECT_EQ(describe(refused), expected(kPlainRefusal, "Your session ended. Sign in again."));
    // They differ in the checking flag as well as in the message.
    EXPECT_FALSE(waiting == refused);
}

TEST(BusinessSession, MatchesTheSameUidAndPhone)
{
    const BusinessSession withPhone {u"u1"_s, u"+911234567890"_s};
    const BusinessSession withoutPhone {u"u1"_s, std::nullopt};
    struct Case
    {
        const char *name;
        BusinessSession session;
        // Optional because there may be no other session to compare with; that never counts as a
        // match.
        std::optional<BusinessSession> other;
        bool matches;
    };
    // A phone number that appears or disappears is tried in both directions, since each makes it a
    // different session. In the last row the optional holds an empty string, which is a value and
    // so does not equal an absent number.
    const Case cases[] = {
        {"same uid and phone", withPhone, BusinessSession {u"u1"_s, u"+911234567890"_s}, true},
        {"both without a phone", withoutPhone, BusinessSession {u"u1"_s, std::nullopt}, true},
        {"no other session", withPhone, std::nullopt, false},
        {"other uid", withPhone, BusinessSession {u"u2"_s, u"+911234567890"_s}, false},
        {"other phone", withPhone, BusinessSession {u"u1"_s, u"+911234567891"_s}, false},
        {"phone added", withoutPhone, withPhone, false},
        {"phone removed", withPhone, withoutPhone, false},
        {"empty phone is not an absent one", withoutPhone, BusinessSession {u"u1"_s, QString()},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.session.matches(c.other), c.matches);
    }
}

TEST(IsValidBusinessId, AcceptsOnlyAPlainDocumentId)
{
    struct Case
    {
        const char *name;
        // Takes a Value and not a string, so the table can also offer a number and null.
        Value value;
        bool valid;
    };
    // Blanks are refused only at the ends: "owner 1" passes while " owner-1" does not. The
    // no-break space row shows that this goes beyond the ASCII blanks, and 42 is refused rather
    // than turned into text. A slash is refused because it would split a document path into
    // further parts.
    const Case cases[] = {
        {"uid", "Xb12cD9ef", true},
        {"inner blank", "owner 1", true},
        {"empty", "", false},
        {"blank", "   ", false},
        {"leading blank", " owner-1", false},
        {"trailing tab", "owner-1\t", false},
        {"trailing newline", "owner-1\n", false},
        {"leading no-break space", u"\u00a0owner-1", false},
        {"slash", "owners/owner-1", false},
        {"number", 42, false},
        {"null", Value(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidBusinessId(c.value), c.valid);
    }
}

} // namespace
} // namespace parvelo::business_access_test
