/*
 * Names the documents that link a clinic to a lab operator and reads them back at two levels of
 * strictness. fromMap() accepts any data and fills gaps with empty text, so its result proves
 * nothing by itself. activeFor() is the strict way in: it checks the raw data, parses it, then
 * compares the given id with the one the parsed fields produce.
 */
#include "models/diagnostics/pathology_membership.h"

#include "models/staff/staff_grant_schema.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QString membershipText(const Value &data, QStringView key)
{
    const Value &value = data[key];
    return value.isText() ? value.text() : QString();
}

} // namespace

QString PathologyMembershipSchema::documentId(const QString &businessId, const QString &phoneE164)
{
    return businessId + u"__"_s + phoneE164;
}

QString PathologyMembershipSchema::path(const QString &businessId, const QString &phoneE164)
{
    return collection.toString() + u'/' + documentId(businessId, phoneE164);
}

bool isActivePathologyMembership(const Value &data, const QString &phoneE164)
{
    namespace F = PathologyMembershipSchema::Field;
    const Value &phone = data[F::phoneE164];
    const Value &active = data[F::active];
    // The version must be present and equal, as an empty result from toInt() never equals a
    // number.
    return data[F::schemaVersion].toInt() == PathologyMembershipSchema::version && active.isBool()
        && active.isTrue() && phone.isText() && phone.text() == phoneE164
        && data[F::businessId].isText()
        && StaffGrantSchema::isBusinessDocumentId(data[F::businessId].text());
}

PathologyMembership PathologyMembership::fromMap(const QString &id, const Value &data)
{
    namespace F = PathologyMembershipSchema::Field;
    PathologyMembership link;
    link.id = id;
    link.businessId = membershipText(data, F::businessId);
    link.phoneE164 = membershipText(data, F::phoneE164);
    // Kept apart because a missing name and a stored "" both give an empty clinicName.
    link.hasClinicName = data[F::clinicName].isText();
    link.clinicName = membershipText(data, F::clinicName);
    link.doctorName = membershipText(data, F::doctorName);
    link.operatorName = membershipText(data, F::operatorName);
    link.labName = membershipText(data, F::labName);
    link.address = membershipText(data, F::address);
    link.details = membershipText(data, F::details);
    const Value &active = data[F::active];
    link.active = active.isBool() && active.isTrue();
    return link;
}

std::optional<PathologyMembership>
PathologyMembership::activeFor(const QString &id, const Value &data, const QString &phoneE164)
{
    if (!isActivePathologyMembership(data, phoneE164))
        return std::nullopt;
    PathologyMembership link = fromMap(id, data);
    // Data that is valid on its own is still dropped when it sits under an id built from another
    // clinic or number.
    if (id != PathologyMembershipSchema::documentId(link.businessId, link.phoneE164))
        return std::nullopt;
    return link;
}

} // namespace parvelo
