#pragma once

#include <QString>

namespace parvelo {

/// Consultation texts that the client shows itself and the back end sends as refusals.
namespace ConsultationText {
inline const QString invalidIds = QStringLiteral("The patient or visit identifier is invalid.");
inline const QString tokenUnavailable
    = QStringLiteral("This token is unavailable. Reopen the queue.");
inline const QString otherPatient
    = QStringLiteral("This visit is already linked to another patient.");
inline const QString patientMismatch
    = QStringLiteral("The selected patient does not match this visit.");
inline const QString otherClinic = QStringLiteral("The visit does not belong to this clinic.");
inline const QString visitDateInvalid = QStringLiteral("The visit date is invalid.");
} // namespace ConsultationText

} // namespace parvelo
