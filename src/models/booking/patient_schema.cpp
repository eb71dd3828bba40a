/*
 * Builds register paths and checks the ids that go into them. The two path functions join their
 * arguments unchecked, so checkBusinessId and checkPatientId must run before them; an id such as
 * "a/b" would otherwise add a segment.
 */
#include "models/booking/patient_schema.h"

#include "platform/errors.h"

namespace parvelo::PatientSchema {

bool isValidPathId(QStringView id)
{
    // An id that could climb or split the path would address another document.
    return !id.trimmed().isEmpty() && !id.contains(u'/') && id != u"." && id != u"..";
}

void checkBusinessId(QStringView businessId)
{
    if (!isValidPathId(businessId))
        throw ArgumentError(invalidBusinessMessage);
}

void checkPatientId(QStringView patientId)
{
    if (!isValidPathId(patientId))
        throw ArgumentError(invalidPatientMessage);
}

QString collectionPath(const QString &businessId)
{
    return rootCollection.toString() + u'/' + businessId + u'/' + collection.toString();
}

QString path(const QString &businessId, const QString &patientId)
{
    return collectionPath(businessId) + u'/' + patientId;
}

} // namespace parvelo::PatientSchema
