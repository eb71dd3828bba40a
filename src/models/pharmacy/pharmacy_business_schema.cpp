/*
 * Derives a clinic's public record from its owner's profile, and the path it is stored under. A
 * profile that fails the owner, activity or clinical category test gives no record.
 */
#include "models/pharmacy/pharmacy_business_schema.h"

#include "models/business/business_category.h"
#include "models/pharmacy/pharmacy_account.h"

namespace parvelo {

QString PharmacyBusinessSchema::path(const QString &businessId)
{
    return collection.toString() + u'/' + businessId;
}

std::optional<ValueMap> PharmacyBusinessSchema::publicRecord(const Value &profile)
{
    if (!profile.isMap())
        return std::nullopt;
    const PharmacyAccount owner = PharmacyAccount::fromData(profile);
    if (owner.role() != u"owner" || !owner.isActiveAccount()
        || !BusinessCategory::isClinical(profile[u"category"]))
        return std::nullopt;
    // The fields are picked one by one, so nothing else in the profile becomes public.
    return ValueMap {
        {Field::businessName.toString(), Value(owner.businessName())},
        {Field::name.toString(), Value(owner.name())},
        {Field::doctorDegree.toString(), Value(owner.doctorDegree())},
    };
}

} // namespace parvelo
