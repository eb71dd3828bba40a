#pragma once

#include <QString>

namespace parvelo {

/// Booking texts that the client shows itself and the back end sends as refusals.
namespace BookingText {
inline const QString patientRecordGone
    = QStringLiteral("This patient record no longer exists. Search and select the patient again.");
inline const QString patientChanged
    = QStringLiteral("Patient details changed. Search and select the patient again.");
inline const QString addressChanged = QStringLiteral(
    "The patient address changed at another counter. Search again before updating it.");
} // namespace BookingText

} // namespace parvelo
