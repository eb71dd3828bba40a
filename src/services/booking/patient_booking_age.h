#pragma once

#include "models/booking/patient_selection.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Firestore;

/// What the age confirmation dialog of a booking shows: the age it starts with and the line
/// that tells staff why they are asked.
struct PatientAgeConfirmation
{
    QString initialAge;
    QString message;

    bool operator==(const PatientAgeConfirmation &) const = default;
};

/// Whether a booking for the chosen record must first confirm its age: none when the record's
/// age stands as it is, else what the dialog shows. ArgumentError when the stored age breaks
/// the age rule; StateError when staff typed a third age for a record that changed since
/// autofill showed it.
std::optional<PatientAgeConfirmation>
patientAgeConfirmation(const QString &typedAge, const QString &typedName,
                       const PatientSelection &selection,
                       const std::optional<PatientSelection> &previewPatient);

/// The dialog's answer as it is stored: trimmed, Devanagari digits as ASCII digits.
/// ArgumentError with the age rule's text unless it passes as a required age.
QString confirmedPatientAge(const QString &answer);

/// Writes a confirmed age into the chosen record, in one transaction that first proves the
/// record still holds the chosen details; only "age" and "updatedAt" change. `canContinue`
/// is asked before the read and before the write. Gives the selection with the new age.
QCoro::Task<PatientSelection> correctPatientAge(std::reference_wrapper<Firestore> firestore,
                                                PatientSelection selection, QString age,
                                                std::function<bool()> canContinue);

} // namespace parvelo
