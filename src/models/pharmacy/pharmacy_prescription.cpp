/*
 * Turns a feed document into a prescription, or throws before a caller can see a half-filled one.
 * fromData first compares the document with the version, clinic, id and date the caller expects
 * and checks its structure. It then reads the medicines and the texts one by one, and last copies
 * the numbers and stamps whose types the first step proved. The two messages tell a wrong document
 * from a wrong text inside a matching one.
 */
#include "models/pharmacy/pharmacy_prescription.h"

#include "models/pharmacy/pharmacy_feed_document.h"
#include "platform/errors.h"

#include <initializer_list>

namespace parvelo {

using namespace Qt::StringLiterals;

const QString PharmacyPrescription::invalidText = u"Invalid shared prescription."_s;
const QString PharmacyPrescription::invalidTextText = u"Invalid prescription text."_s;

namespace pharmacy_prescription_detail {
namespace {

namespace F = PharmacyFeedSchema::Field;

bool countFromOne(const Value &value)
{
    return value.isInt() && *value.toInt() >= 1;
}

// Gives the text back as stored, untrimmed and possibly empty; only its type is checked.
QString storedText(const Value &data, QStringView key)
{
    const Value &value = data[key];
    if (!value.isText())
        throw FormatError(PharmacyPrescription::invalidTextText);
    return value.text();
}

} // namespace
} // namespace pharmacy_prescription_detail

using namespace pharmacy_prescription_detail;

PharmacyPrescription PharmacyPrescription::fromData(const QString &encounterId, const Value &data,
                                                    const QString &businessId, const QString &date)
{
    const auto isText = [&data](QStringView key, const QString &expected) {
        return data[key].isText() && data[key].text() == expected;
    };
    // The counts, stamps and list are type-checked here because the code below dereferences or
    // loops over them without asking again.
    if (data[F::schemaVersion] != Value(PharmacyFeedSchema::schemaVersion)
        || !isText(F::businessId, businessId) || !isText(F::encounterId, encounterId)
        || !isText(F::date, date) || !countFromOne(data[F::tokenNumber])
        || !countFromOne(data[F::revision]) || !data[F::firstSharedAt].isTimestamp()
        || !data[F::updatedAt].isTimestamp() || !data[F::medicines].isList())
        throw FormatError(invalidText);

    PharmacyPrescription prescription;
    // The stored order is kept, and an empty list gives a prescription without medicines.
    for (const Value &medicine : data[F::medicines].list()) {
        if (!medicine.isText())
            throw FormatError(invalidTextText);
        prescription._medicines.append(medicine.text());
    }
    prescription._patientName = storedText(data, F::patientName);
    prescription._patientPhone = storedText(data, F::patientPhone);
    prescription._age = storedText(data, F::age);
    prescription._gender = storedText(data, F::gender);
    // Checked though not kept: a document that lost them was not written by the publisher.
    for (const QStringView key : {F::weight, F::bp})
        storedText(data, key);
    prescription._clinicName = storedText(data, F::clinicName);
    prescription._doctorName = storedText(data, F::doctorName);
    prescription._doctorDegree = storedText(data, F::doctorDegree);

    // The arguments can stand in for the document's own fields because the first check found them
    // equal.
    prescription._businessId = businessId;
    prescription._encounterId = encounterId;
    prescription._date = date;
    prescription._tokenNumber = *data[F::tokenNumber].toInt();
    prescription._revision = *data[F::revision].toInt();
    prescription._updatedAt = *data[F::updatedAt].toTimestamp();
    prescription._firstSharedAt = *data[F::firstSharedAt].toTimestamp();
    return prescription;
}

} // namespace parvelo
