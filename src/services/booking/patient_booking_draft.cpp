/*
 * Settles which patient a booking form means. It searches the typed phone number, re-reads and
 * selects a lone record that fits, hands any other records back to choose from, and creates a new
 * person only when the search finds none. The work runs in a free coroutine that shares the
 * draft's memory by pointer and never touches the draft itself, while the timer factory must
 * outlive the task.
 */
#include "services/booking/patient_booking_draft.h"

#include "services/booking/patient/patient_identity_service.h"

#include <functional>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<PatientBookingResolution>
resolveBooking(std::shared_ptr<std::optional<PatientSelection>> remembered,
               TypedPatientDetails typed, QString businessId, std::function<bool()> canContinue,
               std::optional<PatientSelection> previewPatient, bool requireBookingDetails,
               PatientIdentityService service, std::reference_wrapper<TimerFactory> timers)
{
    const QString phone = typed.phone.trimmed();
    auto searching = withinPatientTimeLimit(service.findByPhone(businessId, phone), timers);
    const QList<PatientSelection> matches = co_await searching;
    // Tested once, after the search and before anything is written, so a form that changed during
    // the wait creates no record. The function must hold a target here; an empty one would throw
    // on the call.
    if (!canContinue())
        throw StateError(u"The booking screen changed. Please reopen it."_s);
    // One record of another business or number rejects the whole result.
    for (const PatientSelection &match : matches) {
        if (match.businessId() != businessId || match.phone() != phone)
            throw StateError(u"Patient details changed. Search again."_s);
    }
    // A lone record still has to fit: with "41" typed and "40" stored, it goes back as a match to
    // choose from.
    if (matches.size() == 1
        && patientMatchesBooking(matches.front(), typed.age, typed.gender, typed.name)) {
        auto verifying = withinPatientTimeLimit(service.verify(matches.front()), timers);
        const PatientSelection verified = co_await verifying;
        co_return PatientBookingResolution {
            matches, resolvePatientBookingAddress(verified, typed.address, previewPatient)};
    }
    if (!matches.isEmpty())
        co_return PatientBookingResolution {matches, std::nullopt};

    if (requireBookingDetails)
        validateNewPatientBookingDetails(typed.address, typed.gender, typed.name);
    // Only a form that has not tried a creation yet takes a new id here.
    const QString keptId
        = *remembered ? (*remembered)->patientId() : service.newPatientId(businessId);
    PatientSelection record = newPatientBookingRecord(businessId, keptId, typed);
    record.validate();
    // Other details are another person: reusing the id would make their creation fail.
    if (*remembered && !record.sameDetailsAs(**remembered))
        record = newPatientBookingRecord(businessId, service.newPatientId(businessId), typed);
    // Remembered before the send, so that a retry after a lost answer reuses the id.
    *remembered = record;
    auto creating = withinPatientTimeLimit(service.create(record), timers);
    const PatientSelection created = co_await creating;
    // Empty matches beside a selection tell the caller that the person was just created.
    co_return PatientBookingResolution {{}, created};
}

} // namespace

// The shared optional exists from the start, so resolveBooking can dereference it unchecked.
PatientBookingDraft::PatientBookingDraft()
    : _remembered(std::make_shared<std::optional<PatientSelection>>())
{ }

QCoro::Task<PatientBookingResolution> PatientBookingDraft::resolve(
    TypedPatientDetails typed, QString businessId, std::function<bool()> canContinue,
    std::optional<PatientSelection> previewPatient, bool requireBookingDetails,
    PatientIdentityService service, TimerFactory &timers)
{
    return resolveBooking(_remembered, std::move(typed), std::move(businessId),
                          std::move(canContinue), std::move(previewPatient), requireBookingDetails,
                          service, timers);
}

} // namespace parvelo
