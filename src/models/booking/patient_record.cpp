/*
 * Reads a stored patient document into typed optional fields without refusing anything, and keeps
 * the whole map for toMap(). A damaged address or last charged visit is flagged separately,
 * because its optional alone would look the same as a missing one.
 */
#include "models/booking/patient_record.h"

#include "models/booking/patient_schema.h"
#include "platform/store/snapshots.h"

namespace parvelo {

PatientRecord PatientRecord::fromMap(const Value &data)
{
    namespace Field = PatientSchema::Field;
    PatientRecord record;
    record._isMap = data.isMap();
    // Anything but a map leaves the default empty map in place, so the lookups below still have a
    // map to read.
    if (record._isMap)
        record._stored = data;
    const Value &stored = record._stored;
    record._businessId = stored[Field::businessId].toText();
    record._patientId = stored[Field::patientId].toText();
    record._name = stored[Field::name].toText();
    record._phone = stored[Field::phone].toText();
    record._age = stored[Field::age].toText();
    record._gender = stored[Field::gender].toText();
    const Value &address = stored[Field::address];
    record._address = address.toText();
    record._addressReadable = address.isNull() || address.isText();
    const Value &lastCharged = stored[Field::lastChargedVisitAt];
    record._lastChargedVisitAt = lastCharged.toTimestamp();
    record._lastChargedVisitDamaged = !lastCharged.isNull() && !lastCharged.isTimestamp();
    return record;
}

PatientRecord PatientRecord::fromSnapshot(const DocumentSnapshot &snapshot)
{
    return fromMap(snapshot.data());
}

} // namespace parvelo
