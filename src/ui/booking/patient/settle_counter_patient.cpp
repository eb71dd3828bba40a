/*
 * Runs a counter booking's patient through three steps in order: check the business access, settle
 * the record with selectPatient(), then confirm the age if the request asks for it. Either await
 * may outlive the screen, so the widget and `stillShown` are tested again after each one.
 */
#include "ui/booking/patient/settle_counter_patient.h"

#include "platform/errors.h"
#include "services/business/business_access_controller.h"
#include "ui/booking/patient/ensure_patient_booking_age.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/business/access/business_access_scope.h"

#include <QPointer>
#include <QWidget>

namespace parvelo {

QCoro::Task<std::optional<PatientSelection>> settleCounterPatient(QWidget *context,
                                                                  CounterPatientRequest request)
{
    const QPointer<QWidget> guard {context};
    if (!request.stillShown())
        co_return std::nullopt;
    const BusinessAccess access = BusinessAccessScope::of(context).access();
    // Access to another business is refused too, even if it allows queue control there.
    if (!access.allowed() || !access.canControlQueue() || access.businessId() != request.businessId)
        throw StateError(
            QStringLiteral("Reopen your authorized business dashboard before booking."));

    auto selecting = selectPatient(context, request.typed, request.firestore, request.businessId,
                                   request.timers, request.bookingDraft, request.canContinue,
                                   request.previewPatient, true);
    std::optional<PatientSelection> patient = co_await selecting;
    if (!guard || !patient || !request.stillShown())
        co_return std::nullopt;
    if (request.ageRequired) {
        const std::function<bool()> stillShown = request.stillShown;
        // Both functions are called without a test for empty, so a request with `ageRequired` must
        // set `canContinue` as well as `stillShown`.
        const std::function<bool()> canContinue = request.canContinue;
        auto confirming = ensurePatientBookingAge(
            context, [stillShown, canContinue] { return stillShown() && canContinue(); },
            request.firestore, request.typed.age, request.typed.name, *patient,
            request.previewPatient);
        // The confirmed record replaces the selected one; none here means the booking stops,
        // although a patient had been chosen.
        patient = co_await confirming;
        if (!guard || !patient || !request.stillShown())
            co_return std::nullopt;
    }
    co_return patient;
}

} // namespace parvelo
