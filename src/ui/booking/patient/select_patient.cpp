/*
 * Settles typed details in up to two stages: the booking draft, if given, tries to resolve them,
 * and the picker asks the user when that yields no selection. The coroutine can resume after its
 * screen has closed, so each await is followed by a check of the screen and then of `canContinue`.
 */
#include "ui/booking/patient/select_patient.h"

#include "services/booking/patient/patient_identity_service.h"
#include "ui/booking/patient/patient_identity_picker.h"
#include "ui/business/access/business_access_scope.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace parvelo {

QCoro::Task<std::optional<PatientSelection>>
selectPatient(QWidget *context, TypedPatientDetails typed,
              std::reference_wrapper<Firestore> firestore, QString businessId,
              std::reference_wrapper<TimerFactory> timers,
              std::optional<PatientBookingDraft> bookingDraft, std::function<bool()> canContinue,
              std::optional<PatientSelection> previewPatient, bool requireBookingDetails)
{
    const QPointer<QWidget> screen(context);
    const auto shown = [screen] { return BusinessAccessScope::isScreenOpen(screen.data()); };
    const PatientIdentityService service(firestore);

    std::optional<QList<PatientSelection>> matches;
    if (bookingDraft) {
        // An empty `canContinue` counts as still wanted, so only the screen decides then.
        const std::function<bool()> stillWanted
            = [shown, canContinue] { return shown() && (!canContinue || canContinue()); };
        auto resolving = bookingDraft->resolve(typed, businessId, stillWanted, previewPatient,
                                               requireBookingDetails, service, timers);
        const PatientBookingResolution resolution = co_await resolving;
        // Tested before the check below, so a closed screen ends quietly with none instead of an
        // error nobody is there to see.
        if (!shown())
            co_return std::nullopt;
        checkPatientChoiceStillWanted(canContinue);
        if (resolution.selection)
            co_return resolution.selection;
        // The matches already found go on to the picker; without a draft they stay unset.
        matches = resolution.matches;
    }

    auto picking = showPatientIdentityPicker(screen.data(), service, timers, businessId, typed,
                                             requireBookingDetails, previewPatient, matches);
    const std::optional<PatientSelection> chosen = co_await picking;
    if (!shown())
        co_return std::nullopt;
    checkPatientChoiceStillWanted(canContinue);
    co_return chosen;
}

} // namespace parvelo
