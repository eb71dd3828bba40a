#pragma once

#include "models/booking/patient_selection.h"
#include "platform/value.h"

#include <QString>

namespace parvelo {

/// The refusal of a patient record that is missing or that the register's readers refuse.
inline const QString kPatientRecordGoneMessage
    = QStringLiteral("This patient record no longer exists. Search and select the patient again.");

/// The stored record `record` (null when missing) as the register's readers take it. A record
/// they refuse counts as gone: an action must not act on what no screen can show. Refuses with
/// ActionError "not-found" kPatientRecordGoneMessage.
PatientSelection requireReadablePatient(const Value &record, const QString &businessId,
                                        const QString &patientId);

} // namespace parvelo
