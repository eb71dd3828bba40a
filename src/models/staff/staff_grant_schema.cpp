/*
 * Holds the rules for staff rights in one place: which phone and business ids are valid, where
 * each document lies, and what is written to it. A typed number passes mobileNumber(), then
 * phoneId(), and the result keys the path functions and goes into the grants' data. The flag
 * functions work out the values that the data functions store. StaffAssignment and StaffGrants at
 * the end read the same fields back for display and editing.
 */
#include "models/staff/staff_grant_schema.h"

#include "platform/store/field_value.h"

namespace parvelo {

namespace {

const QString &staffText(const ValueMap &fields, QStringView field)
{
    return fields.value(field).text();
}

} // namespace

// The length is tested before front(), which needs a text that is not empty. Outer spaces are
// dropped from the result, but a space between digits gives none.
std::optional<QString> StaffGrantSchema::mobileNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 10 || trimmed.front() < u'6' || trimmed.front() > u'9')
        return std::nullopt;
    // ASCII only: QChar::isDigit would let Devanagari and other digits name a document.
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return trimmed;
}

// Adds the prefix without checking, so a number that already carries it would get it twice.
QString StaffGrantSchema::phoneId(const QString &mobile)
{
    return countryPrefix.toString() + mobile;
}

QString StaffGrantSchema::mobileOfPhoneId(const QString &phoneId)
{
    return phoneId.startsWith(countryPrefix) ? phoneId.mid(countryPrefix.size()) : phoneId;
}

// Emptiness comes first because front() and back() need at least one character. Inner spaces pass:
// "a b" is accepted, " ab" is not.
bool StaffGrantSchema::isBusinessDocumentId(QStringView id)
{
    return !id.isEmpty() && !id.front().isSpace() && !id.back().isSpace() && !id.contains(u'/');
}

QString StaffGrantSchema::assignmentPath(const QString &phoneId)
{
    return assignmentCollection.toString() + u'/' + phoneId;
}

// Both ids form a single document name joined by "__", unlike the visitor and counter grants,
// which lie in a subcollection under the business.
QString StaffGrantSchema::tenantGrantPath(const QString &businessId, const QString &phoneId)
{
    return tenantGrantCollection.toString() + u'/' + businessId + QStringLiteral("__") + phoneId;
}

QString StaffGrantSchema::visitorGrantPath(const QString &businessId, const QString &phoneId)
{
    return visitorWorkspaceCollection.toString() + u'/' + businessId + u'/'
        + staffSubcollection.toString() + u'/' + phoneId;
}

QString StaffGrantSchema::counterGrantPath(const QString &businessId, const QString &phoneId)
{
    return diagnosticClinicCollection.toString() + u'/' + businessId + u'/'
        + staffSubcollection.toString() + u'/' + phoneId;
}

// In a public office, queue control without visitor access gives false; elsewhere `visitorAccess`
// is ignored.
bool StaffGrantSchema::addQueueControl(bool queueControl, bool visitorAccess, bool politician)
{
    return queueControl && (!politician || visitorAccess);
}

// Switching staff access off overrides both other choices; otherwise the rule is the same as for
// an add.
bool StaffGrantSchema::editQueueControl(bool enabled, bool queueControl, bool visitorAccess,
                                        bool politician)
{
    return enabled && addQueueControl(queueControl, visitorAccess, politician);
}

bool StaffGrantSchema::editPayments(bool enabled, bool payments)
{
    return enabled && payments;
}

// False for each business that is not a public office, whatever the other two choices are.
bool StaffGrantSchema::keepsVisitorGrant(bool enabled, bool visitorAccess, bool politician)
{
    return politician && enabled && visitorAccess;
}

// Both flags are masked with `enabled` here as well, so a disabled grant stores them false even
// when the caller passes true.
Value StaffGrantSchema::tenantGrantData(const QString &businessId, const QString &phoneId,
                                        bool enabled, bool canControlQueue, bool canManagePayments)
{
    return ValueMap {
        {Field::businessId.toString(), businessId},
        {Field::phoneE164.toString(), phoneId},
        {Field::enabled.toString(), enabled},
        {Field::canControlQueue.toString(), enabled && canControlQueue},
        {Field::canManagePayments.toString(), enabled && canManagePayments},
        {Field::updatedAt.toString(), FieldValue::serverTimestamp()},
        {Field::updatedBy.toString(), businessId},
    };
}

// `canControlVisits` is stored as passed; addQueueControl() or editQueueControl() must have worked
// it out before.
Value StaffGrantSchema::visitorGrantData(const QString &businessId, const QString &phoneId,
                                         bool canControlVisits)
{
    return ValueMap {
        {Field::phoneE164.toString(), phoneId},
        {Field::enabled.toString(), true},
        {Field::canControlVisits.toString(), canControlVisits},
        {Field::updatedAt.toString(), FieldValue::serverTimestamp()},
        {Field::updatedBy.toString(), businessId},
    };
}

// The version must stay equal to the one CounterStaffGrant::allows() tests for, or the grants
// written here would give no right.
Value StaffGrantSchema::counterGrantData(const QString &businessId, const QString &phoneId,
                                         bool enabled)
{
    return ValueMap {
        {Field::schemaVersion.toString(), 1},
        {Field::phoneE164.toString(), phoneId},
        {Field::enabled.toString(), enabled},
        {Field::updatedAt.toString(), FieldValue::serverTimestamp()},
        {Field::updatedBy.toString(), businessId},
    };
}

// Texts are stored as passed, so trimming and the check of the number belong before this call.
Value StaffGrantSchema::assignmentData(const QString &businessId, const QString &name,
                                       const QString &mobile, const QString &role,
                                       bool canControlQueue)
{
    return ValueMap {
        {Field::businessId.toString(), businessId},
        {Field::name.toString(), name},
        {Field::phone.toString(), mobile},
        {Field::role.toString(), role},
        {Field::canControlQueue.toString(), canControlQueue},
        {Field::addedAt.toString(), FieldValue::serverTimestamp()},
    };
}

// Starts from a copy of the stored fields, so whatever is not replaced below survives the edit,
// including the original `addedAt`.
Value StaffGrantSchema::editedAssignmentData(const ValueMap &stored, const QString &name,
                                             const QString &mobile, const QString &role,
                                             bool canControlQueue)
{
    ValueMap data = stored;
    data.insert(Field::name.toString(), name);
    data.insert(Field::phone.toString(), mobile);
    data.insert(Field::role.toString(), role);
    data.insert(Field::canControlQueue.toString(), canControlQueue);
    return data;
}

QString StaffAssignment::text(QStringView field) const
{
    return staffText(fields, field);
}

// The fallback depends on the type, not on the content: a stored empty text is shown as empty, not
// as "Unknown".
QString StaffAssignment::displayName() const
{
    const Value &name = fields.value(StaffGrantSchema::Field::name);
    return name.isText() ? name.text() : QStringLiteral("Unknown");
}

QString StaffAssignment::displayRole() const
{
    const Value &role = fields.value(StaffGrantSchema::Field::role);
    return role.isText() ? role.text() : QStringLiteral("Staff");
}

QString StaffAssignment::storedPhone() const
{
    return text(StaffGrantSchema::Field::phone);
}

// A missing tenant grant counts as switched off.
bool StaffGrants::enabled() const
{
    return tenantGrant && tenantGrant->value(StaffGrantSchema::Field::enabled).isTrue();
}

bool StaffGrants::payments() const
{
    return tenantGrant && tenantGrant->value(StaffGrantSchema::Field::canManagePayments).isTrue();
}

// Reads back the choice that an add or edit stores in two documents: in a public office the tenant
// flag alone is not enough. enabled() is not consulted here, so the flags are reported as stored.
bool StaffGrants::queueControl(bool politician) const
{
    const bool tenant
        = tenantGrant && tenantGrant->value(StaffGrantSchema::Field::canControlQueue).isTrue();
    return tenant && (!politician || visitorCanControlVisits);
}

} // namespace parvelo
