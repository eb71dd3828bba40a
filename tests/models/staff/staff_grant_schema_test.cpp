/*
 * Checks the rules that turn staff input and stored documents into grant paths, rights and field
 * maps. The cases follow one person from a typed mobile number to the +91 id, from that id to four
 * document paths, and then to the maps written there. The last case reads stored maps back through
 * StaffGrants. Results are compared with literal values and no store is involved, so the paths and
 * field names here act as the fixed form of the data.
 */
#include "models/staff/staff_grant_schema.h"

#include "platform/store/field_value.h"
#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::staff_grant_schema_test {
namespace {

using test::fields;

// The text is trimmed at both ends first and then has to match as a whole. So " 9876543210 " gives
// the ten digits, while "98765 43210" fails on its inner space and "+919876543210" fails because
// the country prefix is added later, by phoneId.
TEST(StaffGrantSchema, MobileRuleTakesTenAsciiDigitsFromSixToNine)
{
    struct Case
    {
        QString text;
        std::optional<QString> mobile;
    };
    const Case cases[] = {
        {u"9876543210"_s, u"9876543210"_s},
        {u" 9876543210 "_s, u"9876543210"_s},
        {u"\t6000000000\n"_s, u"6000000000"_s},
        {u"7999999999"_s, u"7999999999"_s},
        {u"8123456789"_s, u"8123456789"_s},
        {u"987654321"_s, std::nullopt},
        {u"98765432100"_s, std::nullopt},
        {u"5876543210"_s, std::nullopt},
        {u"0876543210"_s, std::nullopt},
        {u"98765abcde"_s, std::nullopt},
        {u"98765 43210"_s, std::nullopt},
        {u"+919876543210"_s, std::nullopt},
        {u"९८७६५४३२१०"_s, std::nullopt},
        {u"98765४३२१०"_s, std::nullopt},
        // Full-width and Arabic-Indic digits are digits to Unicode, not to a document id.
        {u"９８７６５４３２１０"_s, std::nullopt},
        {u"٩٨٧٦٥٤٣٢١٠"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"          "_s, std::nullopt},
        {u"98765/4321"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(StaffGrantSchema::mobileNumber(c.text), c.mobile);
    }
}

TEST(StaffGrantSchema, PathsOfTheFourDocuments)
{
    // phoneId takes the bare ten digits and puts +91 in front; the result is reused below because
    // all four paths must end in the same id.
    const QString id = StaffGrantSchema::phoneId(u"9876543210"_s);
    EXPECT_EQ(id, u"+919876543210"_s);
    EXPECT_EQ(StaffGrantSchema::assignmentPath(id), u"business_staff/+919876543210"_s);
    // This path joins owner and phone id with two underscores in one document name, while the
    // visitor and counter grants keep the staff id in a collection under the owner.
    EXPECT_EQ(StaffGrantSchema::tenantGrantPath(u"owner-1"_s, id),
              u"tenant_staff/owner-1__+919876543210"_s);
    EXPECT_EQ(StaffGrantSchema::visitorGrantPath(u"owner-1"_s, id),
              u"visitor_workspaces/owner-1/staff/+919876543210"_s);
    EXPECT_EQ(StaffGrantSchema::counterGrantPath(u"owner-1"_s, id),
              u"diagnostic_clinics/owner-1/staff/+919876543210"_s);
}

TEST(StaffGrantSchema, RowNumberIsTheDocumentIdLessTheCountryPrefix)
{
    EXPECT_EQ(StaffGrantSchema::mobileOfPhoneId(u"+919876543210"_s), u"9876543210"_s);
    // An id without the prefix comes back whole instead of being cut or emptied.
    EXPECT_EQ(StaffGrantSchema::mobileOfPhoneId(u"legacy-id"_s), u"legacy-id"_s);

    // The stored `phone` may be missing or name another number; the id decides.
    const StaffAssignment adminMade {
        u"+919876543210"_s,
        {{u"businessId"_s, u"owner-1"_s}, {u"phoneE164"_s, u"+919876543210"_s}}};
    EXPECT_EQ(adminMade.mobile(), u"9876543210"_s);
    // name and role are absent here, so the display methods supply their fallbacks, whereas
    // storedPhone below reports the gap as an empty string; phoneE164 does not stand in for phone.
    EXPECT_EQ(adminMade.displayName(), u"Unknown"_s);
    EXPECT_EQ(adminMade.displayRole(), u"Staff"_s);
    EXPECT_EQ(adminMade.storedPhone(), u""_s);
    EXPECT_EQ(adminMade.businessId(), u"owner-1"_s);

    const StaffAssignment mismatched {u"+919876543210"_s,
                                      {{u"name"_s, u"Ravi Kumar"_s},
                                       {u"role"_s, u"Receptionist"_s},
                                       {u"phone"_s, u"9000000001"_s}}};
    EXPECT_EQ(mismatched.mobile(), u"9876543210"_s);
    EXPECT_EQ(mismatched.storedPhone(), u"9000000001"_s);
    EXPECT_EQ(mismatched.displayName(), u"Ravi Kumar"_s);
    EXPECT_EQ(mismatched.displayRole(), u"Receptionist"_s);
}

// Queue control is the queue flag, and for a politician also the visitor flag. The edit result
// further needs staff access to be on. In the row "politician staff access off" queue and visitor
// are true, so add gives true, but enabled is false and edit gives false.
TEST(StaffGrantSchema, EffectiveQueueControlAndPayments)
{
    struct Case
    {
        const char *name;
        bool politician;
        bool enabled;
        bool queueControl;
        bool visitorAccess;
        bool payments;
        bool addQueue;
        bool editQueue;
        bool editPayments;
        // True only in politician rows with both enabled and visitorAccess set; queueControl plays
        // no part, as "politician queue off" shows.
        bool keepsVisitor;
    };
    const Case cases[] = {
        // name, politician, enabled, queue, visitor, payments -> add, edit, edit payments, visitor
        {"clinic queue on", false, true, true, false, true, true, true, true, false},
        {"clinic queue off", false, true, false, true, false, false, false, false, false},
        {"clinic staff access off", false, false, true, true, true, true, false, false, false},
        {"politician all on", true, true, true, true, true, true, true, true, true},
        {"politician visitor off", true, true, true, false, true, false, false, true, false},
        {"politician queue off", true, true, false, true, false, false, false, false, true},
        {"politician staff access off", true, false, true, true, true, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StaffGrantSchema::addQueueControl(c.queueControl, c.visitorAccess, c.politician),
                  c.addQueue);
        EXPECT_EQ(StaffGrantSchema::editQueueControl(c.enabled, c.queueControl, c.visitorAccess,
                                                     c.politician),
                  c.editQueue);
        EXPECT_EQ(StaffGrantSchema::editPayments(c.enabled, c.payments), c.editPayments);
        EXPECT_EQ(StaffGrantSchema::keepsVisitorGrant(c.enabled, c.visitorAccess, c.politician),
                  c.keepsVisitor);
    }
}

TEST(StaffGrantSchema, GrantMapsCarryExactlyTheirFields)
{
    // A marker for the time the server fills in, not a clock reading, so it can be compared for
    // equality with the one each builder makes.
    const Value now = FieldValue::serverTimestamp();
    EXPECT_EQ(
        StaffGrantSchema::tenantGrantData(u"owner-1"_s, u"+919876543210"_s, true, true, false),
        fields({{u"businessId"_s, u"owner-1"_s},
                {u"phoneE164"_s, u"+919876543210"_s},
                {u"enabled"_s, true},
                {u"canControlQueue"_s, true},
                {u"canManagePayments"_s, false},
                {u"updatedAt"_s, now},
                {u"updatedBy"_s, u"owner-1"_s}}));
    // A disabled grant never carries a right, whatever was asked.
    EXPECT_EQ(
        StaffGrantSchema::tenantGrantData(u"owner-1"_s, u"+919876543210"_s, false, true, true),
        fields({{u"businessId"_s, u"owner-1"_s},
                {u"phoneE164"_s, u"+919876543210"_s},
                {u"enabled"_s, false},
                {u"canControlQueue"_s, false},
                {u"canManagePayments"_s, false},
                {u"updatedAt"_s, now},
                {u"updatedBy"_s, u"owner-1"_s}}));
    EXPECT_EQ(StaffGrantSchema::visitorGrantData(u"owner-1"_s, u"+919876543210"_s, true),
              fields({{u"phoneE164"_s, u"+919876543210"_s},
                      {u"enabled"_s, true},
                      {u"canControlVisits"_s, true},
                      {u"updatedAt"_s, now},
                      {u"updatedBy"_s, u"owner-1"_s}}));
    // The counter grant is written whole either way: switched off, it stays with `enabled`
    // false.
    for (const bool enabled : {true, false}) {
        EXPECT_EQ(StaffGrantSchema::counterGrantData(u"owner-1"_s, u"+919876543210"_s, enabled),
                  fields({{u"schemaVersion"_s, 1},
                          {u"phoneE164"_s, u"+919876543210"_s},
                          {u"enabled"_s, enabled},
                          {u"updatedAt"_s, now},
                          {u"updatedBy"_s, u"owner-1"_s}}));
    }
    // The assignment stores the bare ten digits under phone, while the grants above store the
    // prefixed number under phoneE164.
    EXPECT_EQ(StaffGrantSchema::assignmentData(u"owner-1"_s, u"Ravi Kumar"_s, u"9876543210"_s,
                                               u"Receptionist"_s, false),
              fields({{u"businessId"_s, u"owner-1"_s},
                      {u"name"_s, u"Ravi Kumar"_s},
                      {u"phone"_s, u"9876543210"_s},
                      {u"role"_s, u"Receptionist"_s},
                      {u"canControlQueue"_s, false},
                      {u"addedAt"_s, now}}));

    // A fixed past time differs from the server marker, so the comparison fails if an edit stamps
    // addedAt anew.
    const Timestamp added = Timestamp::fromMicros(1'700'000'000'000'000);
    const ValueMap stored {{u"businessId"_s, u"owner-1"_s}, {u"name"_s, u"Old"_s},
                           {u"phone"_s, u"9876543210"_s},   {u"role"_s, u"Old role"_s},
                           {u"canControlQueue"_s, true},    {u"addedAt"_s, added},
                           {u"notes"_s, u"kept"_s}};
    // An edit starts from the stored map and replaces name, phone, role and canControlQueue.
    // businessId, addedAt and the unrelated notes field must survive, since the result holds the
    // whole document.
    EXPECT_EQ(StaffGrantSchema::editedAssignmentData(stored, u"New"_s, u"9123456780"_s,
                                                     u"Manager"_s, false),
              fields({{u"businessId"_s, u"owner-1"_s},
                      {u"name"_s, u"New"_s},
                      {u"phone"_s, u"9123456780"_s},
                      {u"role"_s, u"Manager"_s},
                      {u"canControlQueue"_s, false},
                      {u"addedAt"_s, added},
                      {u"notes"_s, u"kept"_s}}));
}

TEST(StaffGrantSchema, EditDialogStartsFromTheStoredGrants)
{
    const StaffGrants none;
    EXPECT_FALSE(none.enabled());
    EXPECT_FALSE(none.payments());
    EXPECT_FALSE(none.queueControl(false));

    StaffGrants stored;
    stored.tenantGrant = ValueMap {
        {u"enabled"_s, true}, {u"canManagePayments"_s, true}, {u"canControlQueue"_s, true}};
    EXPECT_TRUE(stored.enabled());
    EXPECT_TRUE(stored.payments());
    EXPECT_TRUE(stored.queueControl(false));
    // A public office also needs the visitor grant's call right.
    EXPECT_FALSE(stored.queueControl(true));
    // The tenant grant's queue right and this flag are both needed when the argument is true; the
    // tenant map stays unchanged between the two checks, so this flag alone turns the answer.
    stored.visitorCanControlVisits = true;
    EXPECT_TRUE(stored.queueControl(true));

    // Only the boolean true counts.
    StaffGrants loose;
    // Text "true" and integer 1 are stored values of other types and are not converted, so a
    // damaged grant opens the dialog with rights off.
    loose.tenantGrant = ValueMap {{u"enabled"_s, u"true"_s}, {u"canManagePayments"_s, 1}};
    EXPECT_FALSE(loose.enabled());
    EXPECT_FALSE(loose.payments());
}

} // namespace
} // namespace parvelo::staff_grant_schema_test
