/*
 * Checks by table whether a session may act at a clinic's test counter, and what it is told when
 * it may not. A row starts from documents that let both the doctor and one staff member act, then
 * changes or removes what its name says. The parameterised body reads the four documents into
 * their typed forms, hands them with the session to evaluateDiagnosticCounterAccess, and compares
 * the refusal, the allowed flag and the two message texts. A separate test combines several faults
 * to show which refusal wins. The constants and builders are the common starting point, so
 * changing one of them shifts many rows at once.
 */
#include "models/diagnostics/diagnostic_counter_access.h"

#include "support/case_name.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_counter_access_test {
namespace {

using test::fields;
using test::with;
using Refusal = DiagnosticCounterAccess::Refusal;

// Serves both as the clinic's id and as the doctor's own id in kDoctor. Constants in one file are
// initialised in the order they are defined, and the two sessions are built from kClinic and
// kPhone, so these must stay above them.
const QString kClinic = u"b1"_s;
// Stands in the staff session and in the grant alike. Access needs the two to match, as the row
// with a grant for another phone shows, so both have to keep using this constant.
const QString kPhone = u"+919812345678"_s;

// The id equals the clinic's id, which is what marks this session as the doctor's: it has no phone
// and is still allowed, while a staff session without a phone is refused with phoneRequired.
const CounterSession kDoctor {kClinic, std::nullopt, true};
// An id other than the clinic's makes this a staff session, so the phone, grant, assignment and
// staff account come into play. The last value is the confirmed sign-in that unconfirmed() takes
// away.
const CounterSession kStaff {u"s1"_s, kPhone, true};

// Clears one flag in its own copy of the session. Id and phone stay as they were, so a refusal in
// these rows can stem from the sign-in alone.
CounterSession unconfirmed(CounterSession session)
{
    session.confirmed = false;
    return session;
}

// Keeps the staff id and the confirmed sign-in, so the phone is the sole difference from the
// allowed "staff" row. std::nullopt gives a session with no phone at all; the other rows pass a
// malformed one, and both kinds must end in phoneRequired.
CounterSession withPhone(std::optional<QString> phone)
{
    CounterSession session = kStaff;
    session.phoneNumber = std::move(phone);
    return session;
}

// The clinic owner's profile, which counts for the doctor and for staff alike. Without arguments
// it is the active owner of the allowed rows; owner({{u"status"_s, u"blocked"_s}}) is that same
// owner with just the status changed, so the row tests one rule.
Value owner(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(Value(test::activeOwner()), changes);
}
// The staff member's own account, tied to kClinic through the builder's argument. For an account
// of another clinic the table calls activeStaff with that clinic's id instead of passing a change.
Value staff(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(Value(test::activeStaff(kClinic)), changes);
}
// Links the staff member to a clinic. The businessId has to equal kClinic, and "b2" there is
// refused with notGranted; no row touches the name.
Value assignment(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"businessId"_s, kClinic}, {u"name"_s, u"Asha"_s}}), changes);
}
// The doctor's permission for one phone. The three fields must fit together: the table refuses
// schemaVersion 2, another phoneE164, and an enabled that is false or the text "true" instead of a
// boolean.
Value grant(std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"schemaVersion"_s, 1}, {u"phoneE164"_s, kPhone}, {u"enabled"_s, true}}),
                changes);
}

// The documents of one clinic where the doctor and one counter staff member may both act;
// each row changes one thing.
struct AccessCase
{
    // The table names its fields with designated initialisers, which C++ accepts only in
    // declaration order, so moving a field here means reordering the rows as well. A field a row
    // leaves out takes the default written below.
    const char *name;
    CounterSession session;
    // The default needs the full namespace because inside the struct the plain name owner means
    // this field, not the builder function. The same holds for assignment and grant; staff() has
    // no field of its name and needs no prefix.
    std::optional<Value> owner = parvelo::diagnostic_counter_access_test::owner();
    // The signed-in staff member's account. Here and in the other document fields std::nullopt
    // stands for a document that does not exist. The doctor's rows carry the staff documents by
    // default, and doctor_without_staff_documents shows that they make no difference there.
    std::optional<Value> profile = staff();
    std::optional<Value> assignment = parvelo::diagnostic_counter_access_test::assignment();
    std::optional<Value> grant = parvelo::diagnostic_counter_access_test::grant();
    // A row that gives no refusal expects access, as doctor_flags_as_text_suspend_nothing does.
    Refusal expected = Refusal::none;
};

// Holds no state; it gives the parameterised test its suite name and its row type, so each row is
// evaluated from its own data and the order of the rows does not matter.
class DiagnosticCounterAccessTest : public testing::TestWithParam<AccessCase>
{ };

// Runs once per row. The same evaluation answers for the live counter and for writes, so one
// refusal must yield the right text for both.
TEST_P(DiagnosticCounterAccessTest, DecidesAsTheCounterAndItsWritesDo)
{
    const AccessCase &c = GetParam();
    // The owner's profile comes before the staff member's. Both pass through UserProfile::read, so
    // swapping them would still compile while judging the wrong account. Reading happens here
    // rather than in the table so that absent documents and wrongly typed fields take the same
    // path into the decision.
    const DiagnosticCounterAccess access = evaluateDiagnosticCounterAccess(
        kClinic, c.session, UserProfile::read(c.owner), UserProfile::read(c.profile),
        StaffAssignmentDocument::read(c.assignment), CounterStaffGrant::read(c.grant));
    EXPECT_EQ(access.refusal(), c.expected);
    // Ties the two answers together: allowed() must be true for Refusal::none and false for the
    // other values, so a caller may rely on either one.
    EXPECT_EQ(access.allowed(), c.expected == Refusal::none);

    // The live counter names no document; a write says what to fix.
    const struct
    {
        // Looked up by refusal. The counter shows one shared text for clinicInactive,
        // phoneRequired and notGranted, saying that counter permission and the internet connection
        // must be confirmed, and a text of its own for an unconfirmed sign-in. The write texts
        // differ for each of the four refusals.
        Refusal refusal;
        QString counter;
        QString write;
    } texts[] = {
        {Refusal::none, u""_s, u""_s},
        {Refusal::signInUnconfirmed, u"लॉगिन की पुष्टि नहीं हुई।"_s,
         u"Your session changed. Reopen the clinic."_s},
        {Refusal::clinicInactive, u"काउंटर की अनुमति और इंटरनेट कनेक्शन की पुष्टि आवश्यक है।"_s,
         u"This clinic account is not active. Contact the administrator."_s},
        {Refusal::phoneRequired, u"काउंटर की अनुमति और इंटरनेट कनेक्शन की पुष्टि आवश्यक है।"_s,
         u"A verified staff mobile number is required."_s},
        {Refusal::notGranted, u"काउंटर की अनुमति और इंटरनेट कनेक्शन की पुष्टि आवश्यक है।"_s,
         u"The doctor has not enabled your test-counter access."_s},
    };
    // Picks the texts belonging to the row's expected refusal. Nothing is compared when no entry
    // matches, so a new Refusal value needs its own entry above for its texts to be checked.
    for (const auto &t : texts) {
        if (t.refusal != c.expected)
            continue;
        EXPECT_EQ(access.counterMessage(), t.counter);
        EXPECT_EQ(access.writeMessage(), t.write);
    }
}

// The same field leads to different refusals depending on whose document holds it:
// accountDeactivated on the owner gives clinicInactive, even for staff, but on the staff account
// it gives notGranted. Types are strict both ways: "true" or 1 in a suspending flag suspends
// nobody, and "true" in the grant's enabled grants nothing. GoogleTest needs the generated case
// names to be unique and made of ASCII letters, digits and underscores, so new rows should follow
// the existing style.
INSTANTIATE_TEST_SUITE_P(Counter, DiagnosticCounterAccessTest,
                         testing::Values(
                             // The doctor: only the owner's own profile counts.
                             AccessCase {.name = "doctor", .session = kDoctor},
                             AccessCase {.name = "doctor_without_staff_documents",
                                         .session = kDoctor,
                                         .profile = std::nullopt,
                                         .assignment = std::nullopt,
                                         .grant = std::nullopt},
                             AccessCase {.name = "doctor_unconfirmed_sign_in",
                                         .session = unconfirmed(kDoctor),
                                         .expected = Refusal::signInUnconfirmed},
                             AccessCase {.name = "doctor_profile_missing",
                                         .session = kDoctor,
                                         .owner = std::nullopt,
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "doctor_pending_registration",
                                         .session = kDoctor,
                                         .owner = owner({{u"status"_s, u"pending_registration"_s}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "doctor_status_blocked",
                                         .session = kDoctor,
                                         .owner = owner({{u"status"_s, u"blocked"_s}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "doctor_role_staff",
                                         .session = kDoctor,
                                         .owner = owner({{u"role"_s, u"staff"_s}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "doctor_deactivated",
                                         .session = kDoctor,
                                         .owner = owner({{u"accountDeactivated"_s, true}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "doctor_blocked_by_admin",
                                         .session = kDoctor,
                                         .owner = owner({{u"adminAccessBlocked"_s, true}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "doctor_flags_as_text_suspend_nothing",
                                         .session = kDoctor,
                                         .owner = owner({{u"accountDeactivated"_s, u"true"_s},
                                                         {u"adminAccessBlocked"_s, 1}})},
                             // Staff with an enabled grant, and the owner's standing over it.
                             AccessCase {.name = "staff", .session = kStaff},
                             AccessCase {.name = "staff_unconfirmed_sign_in",
                                         .session = unconfirmed(kStaff),
                                         .expected = Refusal::signInUnconfirmed},
                             AccessCase {.name = "staff_of_deactivated_owner",
                                         .session = kStaff,
                                         .owner = owner({{u"accountDeactivated"_s, true}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "staff_of_blocked_owner",
                                         .session = kStaff,
                                         .owner = owner({{u"adminAccessBlocked"_s, true}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "staff_of_inactive_owner",
                                         .session = kStaff,
                                         .owner = owner({{u"status"_s, u"blocked"_s}}),
                                         .expected = Refusal::clinicInactive},
                             AccessCase {.name = "staff_of_missing_owner",
                                         .session = kStaff,
                                         .owner = std::nullopt,
                                         .expected = Refusal::clinicInactive},
                             // The number names the staff documents.
                             AccessCase {.name = "staff_without_phone",
                                         .session = withPhone(std::nullopt),
                                         .expected = Refusal::phoneRequired},
                             AccessCase {.name = "staff_phone_not_e164",
                                         .session = withPhone(u"9812345678"_s),
                                         .expected = Refusal::phoneRequired},
                             AccessCase {.name = "staff_phone_too_short",
                                         .session = withPhone(u"+091234567"_s),
                                         .expected = Refusal::phoneRequired},
                             // A line break would name a second grant for the same phone.
                             AccessCase {.name = "staff_phone_ending_in_line_break",
                                         .session = withPhone(u"+919812345678\n"_s),
                                         .expected = Refusal::phoneRequired},
                             AccessCase {.name = "staff_phone_ending_in_carriage_return",
                                         .session = withPhone(u"+919812345678\r"_s),
                                         .expected = Refusal::phoneRequired},
                             AccessCase {.name = "staff_phone_with_line_break_inside",
                                         .session = withPhone(u"+9198123\n45678"_s),
                                         .expected = Refusal::phoneRequired},
                             // The grant.
                             AccessCase {.name = "grant_disabled",
                                         .session = kStaff,
                                         .grant = grant({{u"enabled"_s, false}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "grant_enabled_as_text",
                                         .session = kStaff,
                                         .grant = grant({{u"enabled"_s, u"true"_s}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "grant_for_another_phone",
                                         .session = kStaff,
                                         .grant = grant({{u"phoneE164"_s, u"+919800000001"_s}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "grant_schema_2",
                                         .session = kStaff,
                                         .grant = grant({{u"schemaVersion"_s, 2}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "grant_missing",
                                         .session = kStaff,
                                         .grant = std::nullopt,
                                         .expected = Refusal::notGranted},
                             // Another business: the assignment or the staff account names it.
                             AccessCase {.name = "assignment_of_another_business",
                                         .session = kStaff,
                                         .assignment = assignment({{u"businessId"_s, u"b2"_s}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "assignment_missing",
                                         .session = kStaff,
                                         .assignment = std::nullopt,
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "staff_account_of_another_business",
                                         .session = kStaff,
                                         .profile = Value(test::activeStaff(u"b2"_s)),
                                         .expected = Refusal::notGranted},
                             // The staff account itself.
                             AccessCase {.name = "staff_account_missing",
                                         .session = kStaff,
                                         .profile = std::nullopt,
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "staff_account_with_owner_role",
                                         .session = kStaff,
                                         .profile = staff({{u"role"_s, u"owner"_s}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "staff_account_pending",
                                         .session = kStaff,
                                         .profile
                                         = staff({{u"status"_s, u"pending_registration"_s}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "staff_deactivated",
                                         .session = kStaff,
                                         .profile = staff({{u"accountDeactivated"_s, true}}),
                                         .expected = Refusal::notGranted},
                             AccessCase {.name = "staff_blocked_by_admin",
                                         .session = kStaff,
                                         .profile = staff({{u"adminAccessBlocked"_s, true}}),
                                         .expected = Refusal::notGranted}),
                         test::CaseName());

// The owner's standing is refused first, so a clinic that is not active never learns which of
// its staff documents is wrong.
TEST(DiagnosticCounterAccessOrderTest, TheClinicsStandingComesFirst)
{
    // Three faults at once: a blocked owner, no phone, and no staff account, assignment or grant.
    // The table shows that a missing phone alone gives phoneRequired and a missing grant alone
    // gives notGranted, so clinicInactive here proves the order. The sign-in is confirmed, so this
    // says nothing about where that check stands.
    const DiagnosticCounterAccess access = evaluateDiagnosticCounterAccess(
        kClinic, withPhone(std::nullopt), UserProfile::read(owner({{u"status"_s, u"blocked"_s}})),
        std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(access.refusal(), Refusal::clinicInactive);
}

} // namespace
} // namespace parvelo::diagnostic_counter_access_test
