#include "models/pharmacy/pharmacy_membership.h"

#include "models/diagnostics/pathology_membership.h"

namespace parvelo {

QString PharmacyMembershipSchema::documentId(const QString &businessId, const QString &phoneE164)
{
    return PathologyMembershipSchema::documentId(businessId, phoneE164);
}

QString PharmacyMembershipSchema::path(const QString &businessId, const QString &phoneE164)
{
    return collection.toString() + u'/' + documentId(businessId, phoneE164);
}

bool isActivePharmacyMembership(const Value &data, const QString &phoneE164)
{
    return isActivePathologyMembership(data, phoneE164);
}

} // namespace parvelo
