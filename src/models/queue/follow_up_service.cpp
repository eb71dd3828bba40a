#include "models/queue/follow_up_service.h"

namespace parvelo {

bool requiresConsultationFeeFinalization(const Value &token)
{
    if (!token[u"bookedByCustomer"].isTrue())
        return false;
    const Value &billing = token[u"billing"];
    if (!billing.isMap() || billing[u"kind"] != Value(u"consultation"))
        return false;
    const QString category = token[u"category"].text().toLower();
    if (!category.isEmpty() && category != u"clinic" && category != u"hospital")
        return false;

    const Value &finalized = token[u"consultationFeeFinalized"];
    if (finalized == Value(false))
        return true;
    if (!finalized.isNull())
        return false;
    // Older bookings carry no flag: they wait until a patient is linked, the fee is paid or
    // the doctor has treated the visit.
    if (!token[u"patientId"].isNull())
        return false;
    if (token[u"paymentStatus"] == Value(u"paid"))
        return false;
    const Value &revision = token[u"encounterRevision"];
    return revision.isNull() || revision == Value(0) || revision == Value(0.0);
}

} // namespace parvelo
