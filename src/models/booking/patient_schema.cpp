#include "models/booking/patient_schema.h"

namespace parvelo::PatientSchema {

bool isValidPathId(QStringView id)
{
    // An id that could climb or split the path would address another document.
    return !id.trimmed().isEmpty() && !id.contains(u'/') && id != u"." && id != u"..";
}

QString path(const QString &businessId, const QString &patientId)
{
    return rootCollection.toString() + u'/' + businessId + u'/' + collection.toString() + u'/'
        + patientId;
}

} // namespace parvelo::PatientSchema
