#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// A staff member's assignment to one business, `business_staff/{phoneE164}`, written by the
/// administrators.
namespace BusinessStaffSchema {

inline constexpr QStringView collection = u"business_staff";

/// "business_staff/{phoneE164}".
QString path(const QString &phoneE164);

} // namespace BusinessStaffSchema

/// The owner's grant to a staff member, `tenant_staff/{businessId}__{phoneE164}`: what the
/// assigned staff member may do in that business.
namespace TenantStaffSchema {

inline constexpr QStringView collection = u"tenant_staff";

/// "tenant_staff/{businessId}__{phoneE164}".
QString path(const QString &businessId, const QString &phoneE164);

} // namespace TenantStaffSchema

} // namespace parvelo
