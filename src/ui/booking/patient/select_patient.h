#pragma once

#include "models/booking/patient_selection.h"
#include "services/booking/patient_booking_draft.h"
#include "services/booking/patient_booking_service.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace parvelo {

class Firestore;
class TimerFactory;

/// The one way a screen turns typed details into a patient record: settled silently when
/// exactly one saved person fits (or nobody uses the number and `bookingDraft` creates the
/// record), otherwise chosen by the user in the picker. None when the user cancelled or the
/// screen went away; StateError "Patient details changed. Please generate the token again."
/// when `canContinue` turned false meanwhile; the resolution's errors pass through.
///
/// `context` is the calling screen, below the business access scope; `firestore` and
/// `timers` must outlive the call. A token form passes the draft it keeps for its lifetime.
QCoro::Task<std::optional<PatientSelection>>
selectPatient(QWidget *context, TypedPatientDetails typed,
              std::reference_wrapper<Firestore> firestore, QString businessId,
              std::reference_wrapper<TimerFactory> timers,
              std::optional<PatientBookingDraft> bookingDraft = std::nullopt,
              std::function<bool()> canContinue = {},
              std::optional<PatientSelection> previewPatient = std::nullopt,
              bool requireBookingDetails = false);

} // namespace parvelo
