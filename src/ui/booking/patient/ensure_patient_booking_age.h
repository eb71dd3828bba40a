#pragma once

#include "models/booking/patient_selection.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace parvelo {

class Firestore;

/// Makes sure the chosen record carries the age to book with: asks for it when the record has
/// none, or when staff typed a corrected age for this same person, and writes the confirmed
/// age into the record after the business access check. Gives `selection` itself when nothing
/// needed confirming, the selection with the stored age after a write, and none when the
/// dialog was cancelled, `context` left its screen or `canContinue` turned false.
///
/// `context` is the calling screen, below the business access scope; the dialog opens over it.
/// ArgumentError and StateError carry the text to show; access and store failures pass through.
QCoro::Task<std::optional<PatientSelection>>
ensurePatientBookingAge(QWidget *context, std::function<bool()> canContinue,
                        std::reference_wrapper<Firestore> firestore, QString typedAge,
                        QString typedName, PatientSelection selection,
                        std::optional<PatientSelection> previewPatient = std::nullopt);

} // namespace parvelo
