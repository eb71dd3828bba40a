#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

namespace parvelo {

/// The refusal of a history list that holds a record this business cannot vouch for.
inline constexpr QStringView kPatientHistoryUnverifiedMessage
    = u"Some history records could not be verified. Contact the clinic.";

/// Checks one stored visit record, document `documentId` with `data`, before the history of
/// patient `patientId` of `businessId` shows it: it must name this business and patient, a
/// real queue day of this business, a positive token number and revision (both integers), its
/// own document id, and carry the patient's name, the medicines text and a stored timestamp.
/// Returns the data; throws StateError(kPatientHistoryUnverifiedMessage) otherwise.
Value verifyPatientHistoryRecord(const QString &businessId, const QString &patientId,
                                 const QString &documentId, const Value &data);

} // namespace parvelo
