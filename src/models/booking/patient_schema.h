#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// A business's patient register, `patients_history/{businessId}/patients/{patientId}`.
namespace PatientSchema {

inline constexpr QStringView rootCollection = u"patients_history";
inline constexpr QStringView collection = u"patients";

inline constexpr int schemaVersion = 1;

/// The keys of a patient document.
namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView patientId = u"patientId";
inline constexpr QStringView name = u"name";
inline constexpr QStringView phone = u"phone";
inline constexpr QStringView age = u"age";
inline constexpr QStringView gender = u"gender";
inline constexpr QStringView address = u"address";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView updatedAt = u"updatedAt";
inline constexpr QStringView lastChargedVisitAt = u"lastChargedVisitAt";
inline constexpr QStringView lastChargedQueueId = u"lastChargedQueueId";
inline constexpr QStringView lastChargedTokenNumber = u"lastChargedTokenNumber";
} // namespace Field

/// Whether `id` may stand as one segment of a register path: not blank, no "/", not "." or
/// "..". Both the business and the patient segment follow it.
bool isValidPathId(QStringView id);

/// ArgumentError "Clinic identity is invalid." or "Patient identity is invalid." unless the id
/// passes isValidPathId.
void checkBusinessId(QStringView businessId);
void checkPatientId(QStringView patientId);

/// "patients_history/{businessId}"+"/patients"; the caller checks the id first.
QString collectionPath(const QString &businessId);
/// "patients_history/{businessId}/patients/{patientId}"; the caller checks both ids first.
QString path(const QString &businessId, const QString &patientId);

/// The refusal of a patient id that fails isValidPathId, on both sides.
inline const QString invalidPatientMessage = QStringLiteral("Patient identity is invalid.");
inline const QString invalidBusinessMessage = QStringLiteral("Clinic identity is invalid.");
/// A stored record that no reader may take as a patient.
inline const QString needsReviewMessage = QStringLiteral(
    "This patient record needs staff review. Select another record or contact the clinic.");

} // namespace PatientSchema

} // namespace parvelo
