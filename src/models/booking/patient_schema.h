#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// A business's patient register, `patients_history/{businessId}/patients/{patientId}`.
namespace PatientSchema {

inline constexpr QStringView rootCollection = u"patients_history";
inline constexpr QStringView collection = u"patients";

/// Whether `id` may stand as one segment of a register path: not blank, no "/", not "." or
/// "..". Both the business and the patient segment follow it.
bool isValidPathId(QStringView id);

/// "patients_history/{businessId}/patients/{patientId}"; the caller checks both ids first.
QString path(const QString &businessId, const QString &patientId);

/// The refusal of a patient id that fails isValidPathId, on both sides.
inline const QString invalidPatientMessage = QStringLiteral("Patient identity is invalid.");

} // namespace PatientSchema

} // namespace parvelo
