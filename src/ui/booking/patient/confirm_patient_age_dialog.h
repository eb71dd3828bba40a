#pragma once

#include "models/booking/patient_selection.h"
#include "services/booking/patient_booking_age.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QPushButton;

namespace parvelo {

class PatientAgeField;

/// "Confirm patient age / मरीज की उम्र": asks staff for the age to store in a patient record
/// before a booking, either because the record has none or because a corrected age was typed
/// for the same person. Closes with the confirmed age, trimmed, in ASCII digits.
class ConfirmPatientAgeDialog final : public QDialog
{
    Q_OBJECT

public:
    ConfirmPatientAgeDialog(const PatientSelection &selection,
                            const PatientAgeConfirmation &confirmation, QWidget *parent = nullptr);

    PatientAgeField *ageField() const { return _ageField; }
    /// The age, once the dialog is accepted.
    const std::optional<QString> &confirmedAge() const { return _confirmedAge; }

private:
    void _confirm();

    PatientAgeField *_ageField;
    QPushButton *_confirmButton;
    std::optional<QString> _confirmedAge;
};

/// Opens the dialog over `parent`: the confirmed age, or none when it was cancelled.
QCoro::Task<std::optional<QString>>
showConfirmPatientAgeDialog(QWidget *parent, PatientSelection selection,
                            PatientAgeConfirmation confirmation);

} // namespace parvelo
