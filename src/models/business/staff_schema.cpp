/*
 * Builds the document paths of staff records, keyed by phone alone or by business and phone
 * together.
 */
#include "models/business/staff_schema.h"

namespace parvelo {

QString BusinessStaffSchema::path(const QString &phoneE164)
{
    return collection.toString() + u'/' + phoneE164;
}

QString TenantStaffSchema::path(const QString &businessId, const QString &phoneE164)
{
    return collection.toString() + u'/' + businessId + QStringLiteral("__") + phoneE164;
}

} // namespace parvelo
