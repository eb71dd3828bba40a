#pragma once

#include "models/booking/patient_selection.h"
#include "platform/value.h"

#include <QString>

namespace parvelo {

/// The stored record `record` (null when missing) as the register's readers take it. A record
/// they refuse counts as gone: an action must not act on what no screen can show. Refuses with
/// ActionError "not-found" BookingText::patientRecordGone.
PatientSelection requireReadablePatient(const Value &record, const QString &businessId,
                                        const QString &patientId);

} // namespace parvelo
