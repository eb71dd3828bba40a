#pragma once

// Drives the patient fields that the booking form, the console's walk-in dialog and the
// details dialog share, as a user would.

#include "ui/booking/patient/patient_booking_autofill.h"

#include <QComboBox>
#include <QString>
#include <QWidget>

namespace parvelo::test {

/// Chooses `gender` in the form's gender drop-down, as a choice from its list.
inline void chooseGender(QWidget *form, const QString &gender)
{
    auto *choice = form->findChild<QComboBox *>(QStringLiteral("patient-gender"));
    const int index = choice->findText(gender);
    choice->setCurrentIndex(index);
    Q_EMIT choice->activated(index);
}

/// The line the phone's patient lookup shows under the form's number; empty when none.
inline QString autofillStatus(QWidget *form)
{
    return form->findChild<PatientBookingAutofill *>()->status().value_or(QString());
}

} // namespace parvelo::test
