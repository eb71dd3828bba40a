#pragma once

#include "models/booking/patient_selection.h"
#include "services/booking/patient_booking_service.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class PatientIdentityService;
class TimerFactory;

/// What a booking attempt found: the records under the number and, when one was settled
/// without asking, the selection.
struct PatientBookingResolution
{
    QList<PatientSelection> matches;
    std::optional<PatientSelection> selection;
};

/// Makes a token form's patient creation retry-safe: the record the form last tried to create
/// is remembered before the creation is sent, so a retry after a lost answer reaches the same
/// document instead of creating a second person. One per form, for the form's lifetime.
class PatientBookingDraft final
{
public:
    PatientBookingDraft();

    /// Settles the record the typed details mean, or gives the matches to choose from. Each
    /// store call is allowed patientLookupTimeLimit. `canContinue` answers whether the form
    /// is still shown with the same inputs. Safe to call while the form goes away: the draft's
    /// memory outlives it.
    QCoro::Task<PatientBookingResolution>
    resolve(TypedPatientDetails typed, QString businessId, std::function<bool()> canContinue,
            std::optional<PatientSelection> previewPatient, bool requireBookingDetails,
            PatientIdentityService service, TimerFactory &timers);

    /// The record this draft last tried to create.
    std::optional<PatientSelection> remembered() const { return *_remembered; }

private:
    std::shared_ptr<std::optional<PatientSelection>> _remembered;
};

} // namespace parvelo
