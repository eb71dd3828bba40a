/*
 * Gives callers one refusal for both a missing and a malformed patient record by translating the
 * reader's UserFacingError; exceptions of other types pass through unchanged.
 */
#include "backend/actions/queue/patient_record_check.h"

#include "backend/host/action_error.h"
#include "models/booking/booking_texts.h"
#include "platform/errors.h"

namespace parvelo {

PatientSelection requireReadablePatient(const Value &record, const QString &businessId,
                                        const QString &patientId)
{
    try {
        return PatientSelection::fromData(businessId, patientId, record);
    } catch (const UserFacingError &) {
        throw ActionError(ActionErrorCode::NotFound, BookingText::patientRecordGone);
    }
}

} // namespace parvelo
