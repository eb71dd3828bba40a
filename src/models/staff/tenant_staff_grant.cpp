/*
 * Reads a stored staff grant into optional texts and plain flags, so that a missing or mistyped
 * field later refuses the match instead of raising an error.
 */
#include "models/staff/tenant_staff_grant.h"

#include "models/staff/staff_grant_schema.h"

namespace parvelo {

TenantStaffGrant TenantStaffGrant::fromMap(const Value &document)
{
    namespace F = StaffGrantSchema::Field;
    TenantStaffGrant grant;
    grant.businessId = document[F::businessId].toText();
    grant.phoneE164 = document[F::phoneE164].toText();
    grant.enabled = document[F::enabled].isTrue();
    grant.canControlQueue = document[F::canControlQueue].isTrue();
    grant.canManagePayments = document[F::canManagePayments].isTrue();
    return grant;
}

std::optional<TenantStaffGrant> TenantStaffGrant::read(const std::optional<Value> &document)
{
    if (!document)
        return std::nullopt;
    return fromMap(*document);
}

bool TenantStaffGrant::confirms(QStringView business, QStringView phone) const
{
    // Both optionals are tested before they are dereferenced; a grant lacking either text confirms
    // nothing, even for empty arguments.
    return enabled && businessId && *businessId == business && phoneE164 && *phoneE164 == phone;
}

} // namespace parvelo
