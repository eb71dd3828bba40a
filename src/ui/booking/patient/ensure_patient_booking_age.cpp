/*
 * Takes a selection through deciding, asking, checking access and writing, in that order. One
 * condition, the screen being open and canContinue() holding, is tested at the start and after
 * each wait, and ends the run with none when it fails.
 */
#include "ui/booking/patient/ensure_patient_booking_age.h"

#include "services/booking/patient_booking_age.h"
#include "ui/booking/patient/confirm_patient_age_dialog.h"
#include "ui/business/access/business_access_scope.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace parvelo {

QCoro::Task<std::optional<PatientSelection>>
ensurePatientBookingAge(QWidget *context, std::function<bool()> canContinue,
                        std::reference_wrapper<Firestore> firestore, QString typedAge,
                        QString typedName, PatientSelection selection,
                        std::optional<PatientSelection> previewPatient)
{
    const QPointer<QWidget> screen(context);
    // Calling an empty std::function throws, so a missing condition becomes one that holds.
    if (!canContinue)
        canContinue = [] { return true; };
    // Asked before and after every wait: an age is never written for details staff changed.
    const auto stillWanted = [screen, canContinue] {
        return BusinessAccessScope::isScreenOpen(screen.data()) && canContinue();
    };
    if (!stillWanted())
        co_return std::nullopt;
    const std::optional<PatientAgeConfirmation> confirmation
        = patientAgeConfirmation(typedAge, typedName, selection, previewPatient);
    if (!confirmation)
        co_return selection;

    auto asking = showConfirmPatientAgeDialog(screen.data(), selection, *confirmation);
    const std::optional<QString> answer = co_await asking;
    if (!answer || !stillWanted())
        co_return std::nullopt;
    const QString age = confirmedPatientAge(*answer);

    // Stands between the answer and the write: an exception from this wait leaves the coroutine
    // before anything is stored.
    auto checking = BusinessAccessScope::requireMutation(screen.data(), selection.businessId());
    co_await checking;
    if (!stillWanted())
        co_return std::nullopt;

    auto correcting = correctPatientAge(firestore, selection, age, canContinue);
    const PatientSelection corrected = co_await correcting;
    // The write has finished by now, so none from here doesn't mean that the record is unchanged.
    if (!stillWanted())
        co_return std::nullopt;
    co_return corrected;
}

} // namespace parvelo
