#include "models/pharmacy/pharmacy_business_schema.h"

namespace parvelo {

QString PharmacyBusinessSchema::path(const QString &businessId)
{
    return collection.toString() + u'/' + businessId;
}

} // namespace parvelo
