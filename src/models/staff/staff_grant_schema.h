#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The documents that give a person staff rights in one business, all keyed by the person's
/// mobile number in E.164 form (the "phone id", "+91" and ten digits):
/// - the assignment `business_staff/{phoneId}`: which business the number belongs to (one
///   business per number in the whole system);
/// - the owner's grant `tenant_staff/{businessId}__{phoneId}`: the owner's confirmation and
///   the two flags; an assignment without an enabled grant gives no access;
/// - a public office's visitor grant `visitor_workspaces/{businessId}/staff/{phoneId}`;
/// - the diagnostic counter grant `diagnostic_clinics/{businessId}/staff/{phoneId}`, written
///   by the diagnostic settings and only deleted with the assignment.
namespace StaffGrantSchema {

inline constexpr QStringView assignmentCollection = u"business_staff";
inline constexpr QStringView tenantGrantCollection = u"tenant_staff";
inline constexpr QStringView visitorWorkspaceCollection = u"visitor_workspaces";
inline constexpr QStringView diagnosticClinicCollection = u"diagnostic_clinics";
/// The subcollection of a visitor workspace or a diagnostic clinic holding its staff grants.
inline constexpr QStringView staffSubcollection = u"staff";
inline constexpr QStringView countryPrefix = u"+91";

namespace Field {
// The assignment.
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView name = u"name";
inline constexpr QStringView phone = u"phone";
inline constexpr QStringView role = u"role";
inline constexpr QStringView canControlQueue = u"canControlQueue";
inline constexpr QStringView addedAt = u"addedAt";
// The grants (the tenant grant also carries `businessId` and `canControlQueue`).
inline constexpr QStringView phoneE164 = u"phoneE164";
inline constexpr QStringView enabled = u"enabled";
inline constexpr QStringView canManagePayments = u"canManagePayments";
inline constexpr QStringView canControlVisits = u"canControlVisits";
inline constexpr QStringView updatedAt = u"updatedAt";
inline constexpr QStringView updatedBy = u"updatedBy";
// The diagnostic counter grant's version; readers accept only 1.
inline constexpr QStringView schemaVersion = u"schemaVersion";
} // namespace Field

/// The mobile rule: the trimmed text is ten ASCII digits, the first one 6 to 9. Gives the ten
/// digits, or none for any other text (nine or eleven digits, letters, Devanagari digits).
std::optional<QString> mobileNumber(const QString &text);

/// "+91" followed by `mobile`, which must have passed mobileNumber().
QString phoneId(const QString &mobile);

/// The ten digits that a stored phone id names: the id less "+91". Rows, removals and edits
/// take the number from here and never from the stored `phone`, which an entry made by the
/// administrators lacks and which may differ from the id. An id without the prefix is given
/// back as it is.
QString mobileOfPhoneId(const QString &phoneId);

/// Text that is not blank, has no white space at either end and holds no "/". A business id
/// names documents (`users/{id}`, `tenant_staff/{id}__{phone}`), so anything looser could point
/// a staff member at a document that is not the business's own.
bool isBusinessDocumentId(QStringView id);

/// "business_staff/{phoneId}".
QString assignmentPath(const QString &phoneId);
/// "tenant_staff/{businessId}__{phoneId}".
QString tenantGrantPath(const QString &businessId, const QString &phoneId);
/// "visitor_workspaces/{businessId}/staff/{phoneId}".
QString visitorGrantPath(const QString &businessId, const QString &phoneId);
/// "diagnostic_clinics/{businessId}/staff/{phoneId}".
QString counterGrantPath(const QString &businessId, const QString &phoneId);

/// The one value written to the assignment's and the tenant grant's `canControlQueue` and the
/// visitor grant's `canControlVisits`. An add: the queue-control choice, and in a public
/// office also the visitor-access choice.
bool addQueueControl(bool queueControl, bool visitorAccess, bool politician);
/// An edit: staff access and the queue-control choice, and in a public office also the
/// visitor-access choice.
bool editQueueControl(bool enabled, bool queueControl, bool visitorAccess, bool politician);
/// The tenant grant's `canManagePayments` of an edit: the payment choice while staff access
/// is on. (An add writes the payment choice as it is.)
bool editPayments(bool enabled, bool payments);
/// Whether an edit keeps (writes) the visitor grant of a public office; otherwise it is
/// deleted. Never for another business.
bool keepsVisitorGrant(bool enabled, bool visitorAccess, bool politician);

/// The seven fields of a tenant grant, written whole: both flags false unless `enabled`;
/// `updatedAt` the server time, `updatedBy` the owner.
Value tenantGrantData(const QString &businessId, const QString &phoneId, bool enabled,
                      bool canControlQueue, bool canManagePayments);
/// The five fields of a visitor grant, `enabled` true: a grant switched off is deleted.
Value visitorGrantData(const QString &businessId, const QString &phoneId, bool canControlVisits);
/// The five fields of a diagnostic counter grant, written whole on every switch: switching
/// off keeps the document with `enabled` false. `updatedBy` is the owner.
Value counterGrantData(const QString &businessId, const QString &phoneId, bool enabled);
/// A new assignment: `addedAt` the server time. `name` and `role` trimmed, `mobile` the ten
/// digits.
Value assignmentData(const QString &businessId, const QString &name, const QString &mobile,
                     const QString &role, bool canControlQueue);
/// An assignment rewritten by an edit: every stored field kept (`businessId`, `addedAt` and
/// any other) with `name`, `phone`, `role` and `canControlQueue` replaced.
Value editedAssignmentData(const ValueMap &stored, const QString &name, const QString &mobile,
                           const QString &role, bool canControlQueue);

} // namespace StaffGrantSchema

/// One staff assignment as listed: its phone id and its stored fields.
struct StaffAssignment
{
    /// The document id, as the store gave it.
    QString phoneId;
    ValueMap fields;

    /// The number that removal, edit and the grant reads act on: the id less "+91".
    QString mobile() const { return StaffGrantSchema::mobileOfPhoneId(phoneId); }
    /// The stored `name`; "Unknown" when absent or not a text.
    QString displayName() const;
    /// The stored `role`; "Staff" when absent or not a text.
    QString displayRole() const;
    /// The stored `phone` as shown in the row; "" when absent or not a text.
    QString storedPhone() const;
    /// A stored text field, "" when absent or not a text (the edit dialog's starting values).
    QString text(QStringView field) const;
    /// The stored `businessId`, "" when absent.
    QString businessId() const { return text(StaffGrantSchema::Field::businessId); }

    bool operator==(const StaffAssignment &) const = default;
};

/// The stored grants of one number that the edit dialog starts from.
struct StaffGrants
{
    /// The tenant grant as stored; none when it does not exist.
    std::optional<ValueMap> tenantGrant;
    /// A public office's visitor grant exists with `enabled` true (false elsewhere).
    bool visitorEnabled = false;
    /// Its `canControlVisits` is true (false elsewhere).
    bool visitorCanControlVisits = false;

    /// `enabled` of the tenant grant is true.
    bool enabled() const;
    /// `canManagePayments` of the tenant grant is true.
    bool payments() const;
    /// `canControlQueue` of the tenant grant is true and, in a public office, the visitor
    /// grant's `canControlVisits` too.
    bool queueControl(bool politician) const;
};

} // namespace parvelo
