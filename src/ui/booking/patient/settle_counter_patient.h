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

/// What a counter screen settles its patient with; everything referenced must outlive it.
struct CounterPatientRequest
{
    TypedPatientDetails typed;
    std::reference_wrapper<Firestore> firestore;
    QString businessId;
    std::reference_wrapper<TimerFactory> timers;
    /// The screen's own, kept for its lifetime.
    PatientBookingDraft bookingDraft;
    /// Whether the screen still shows what was typed.
    std::function<bool()> canContinue;
    /// Whether the screen is still open for this booking at all.
    std::function<bool()> stillShown;
    std::optional<PatientSelection> previewPatient;
    /// The business books by age (clinics and diagnostic centres).
    bool ageRequired = false;
};

/// The patient a counter token is for: checks that `context`'s business access still lets it
/// issue tokens for the business, settles the record through selectPatient() and, where the
/// business books by age, confirms the age. None when the user cancelled or the screen went
/// away. StateError "Reopen your authorized business dashboard before booking." without
/// the access; the errors of selectPatient() and ensurePatientBookingAge() pass through.
QCoro::Task<std::optional<PatientSelection>> settleCounterPatient(QWidget *context,
                                                                  CounterPatientRequest request);

} // namespace parvelo
