/*
 * Builds the paths of shared prescriptions and checks what goes into them. Both text builders pass
 * each field through pharmacyFeedText, so one bad field throws StateError and no map is returned.
 * The medicine list check answers with a bool instead, leaving the reaction to its caller.
 */
#include "models/pharmacy/pharmacy_feed_document.h"

#include "models/printing/slip_value_text.h"
#include "platform/errors.h"

#include <cmath>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace PharmacyFeedSchema {

QString collectionPath(const QString &businessId)
{
    return rootCollection.toString() + u'/' + businessId + u'/' + collection.toString();
}

QString path(const QString &businessId, const QString &encounterId)
{
    return collectionPath(businessId) + u'/' + encounterId;
}

} // namespace PharmacyFeedSchema

QString pharmacyFeedIdentifier(const Value &value)
{
    const QString &id = value.text();
    // The identifier is refused, not trimmed, so the one returned is exactly the one given. A "/"
    // would add a segment to the document path.
    if (!value.isText() || id.isEmpty() || id != id.trimmed() || id.contains(u'/')
        || id.size() > PharmacyFeedSchema::maxIdentifierLength)
        throw StateError(u"The prescription identifier is invalid."_s);
    return id;
}

QString pharmacyFeedText(const Value &value, int max, bool required)
{
    // An absent value that is required goes on and is refused by the test below.
    if (value.isNull() && !required)
        return {};
    // Staff tools and older clients stored ages and vitals as numbers: those share as their
    // decimal text, as the printed prescription shows them, rather than stopping the doctor's
    // save of the whole visit.
    const bool finiteNumber = value.isNumber() && std::isfinite(*value.toDouble());
    const QString trimmed = finiteNumber ? slipValueText(value) : value.text().trimmed();
    // The length is taken after trimming, so blanks around a text do not count. NaN and the
    // infinities are refused here, being neither text nor finite.
    if (!(value.isText() || finiteNumber) || trimmed.size() > max
        || (required && trimmed.isEmpty()))
        throw StateError(u"Review patient and clinic details before sharing the prescription."_s);
    return trimmed;
}

ValueMap pharmacyFeedPatientTexts(const Value &token)
{
    namespace F = PharmacyFeedSchema::Field;
    // All six keys are set whenever this returns: an absent age or weight is stored as "", while a
    // missing name or phone throws.
    ValueMap texts;
    texts.insert(F::patientName.toString(), pharmacyFeedText(token[u"customerName"], 160, true));
    texts.insert(F::patientPhone.toString(), pharmacyFeedText(token[u"customerPhone"], 32, true));
    texts.insert(F::age.toString(), pharmacyFeedText(token[u"age"], 32));
    texts.insert(F::gender.toString(), pharmacyFeedText(token[u"gender"], 32));
    texts.insert(F::weight.toString(), pharmacyFeedText(token[u"weight"], 32));
    texts.insert(F::bp.toString(), pharmacyFeedText(token[u"bp"], 32));
    return texts;
}

ValueMap pharmacyFeedClinicTexts(const Value &ownerProfile)
{
    namespace F = PharmacyFeedSchema::Field;
    ValueMap texts;
    texts.insert(F::clinicName.toString(),
                 pharmacyFeedText(ownerProfile[u"businessName"], 160, true));
    texts.insert(F::doctorName.toString(), pharmacyFeedText(ownerProfile[u"name"], 160, true));
    texts.insert(F::doctorDegree.toString(), pharmacyFeedText(ownerProfile[u"doctorDegree"], 120));
    return texts;
}

bool isShareableMedicineList(const Value &medicines)
{
    if (!medicines.isList() || medicines.list().size() > size_t(PharmacyFeedSchema::maxMedicines))
        return false;
    for (const Value &line : medicines.list()) {
        // Blankness is tested on the trimmed text but the length on the whole one, so surrounding
        // blanks count here. An empty list passes.
        if (!line.isText() || line.text().trimmed().isEmpty()
            || line.text().size() > PharmacyFeedSchema::maxMedicineLength)
            return false;
    }
    return true;
}

} // namespace parvelo
