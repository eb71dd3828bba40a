/*
 * Gives the link between a clinic and a medical store its key, reads its stored data and tells
 * whether it is active. The key and the active test are handed to the lab links' functions, so a
 * change there changes both kinds of link.
 */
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

namespace {

QString pharmacyLinkText(const Value &data, QStringView field)
{
    const Value &value = data[field];
    return value.isText() ? value.text() : QString();
}

} // namespace

PharmacyMembership PharmacyMembership::fromMap(const QString &id, const Value &data)
{
    namespace F = PharmacyMembershipSchema::Field;
    PharmacyMembership link;
    // The id is taken as given and not compared with the clinic and number in the data.
    link.id = id;
    link.businessId = pharmacyLinkText(data, F::businessId);
    link.phoneE164 = pharmacyLinkText(data, F::phoneE164);
    link.operatorName = pharmacyLinkText(data, F::operatorName);
    link.medicalName = pharmacyLinkText(data, F::medicalName);
    link.address = pharmacyLinkText(data, F::address);
    link.details = pharmacyLinkText(data, F::details);
    const Value &active = data[F::active];
    // Only a stored boolean true counts; a text or number leaves the link inactive.
    link.active = active.isBool() && active.isTrue();
    return link;
}

bool isActivePharmacyMembership(const Value &data, const QString &phoneE164)
{
    return isActivePathologyMembership(data, phoneE164);
}

} // namespace parvelo
