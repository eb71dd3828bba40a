/*
 * Holds the rules that booking forms apply to patient records: how typed details are compared with
 * a stored record, what a new patient must have, which address is booked and how a new record is
 * filled. The functions keep no state between calls. Broken rules leave as exceptions that carry
 * the text to show, and patientIdentityErrorMessage turns a caught exception into such a text.
 */
#include "services/booking/patient_booking_service.h"

#include "models/booking/booking_texts.h"
#include "platform/async/attempt.h"
#include "platform/store/store_exception.h"

#include <QRegularExpression>

namespace parvelo {

using namespace Qt::StringLiterals;

QString normalizedPatientName(const QString &name)
{
    static const QRegularExpression spaces(u"\\s+"_s);
    // Trimming comes first so that white space at the ends vanishes instead of becoming one space:
    // "  New   PATIENT " gives "new patient".
    return name.trimmed().toLower().replace(spaces, u" "_s);
}

bool patientMatchesBooking(const PatientSelection &record, const QString &typedAge,
                           const std::optional<QString> &typedGender, const QString &typedName)
{
    if (!typedName.trimmed().isEmpty()
        && normalizedPatientName(typedName) != normalizedPatientName(record.name()))
        return false;
    // Ages are compared as text, so a typed "07" does not fit a stored "7".
    if (const QString age = typedAge.trimmed(); !age.isEmpty() && age != record.age())
        return false;
    // Only an unset gender fits every record; a set one must be equal, letter case included.
    return !typedGender || *typedGender == record.gender();
}

std::optional<PatientDetail> invalidPatientDetail(const std::exception_ptr &error)
{
    return readFailure<PatientDetailError>(
        error, [](const PatientDetailError &failure) { return failure.detail(); });
}

void validateNewPatientBookingDetails(const QString &address, const std::optional<QString> &gender,
                                      const QString &name)
{
    // The order decides which field the form goes to: with both name and gender missing, the error
    // names the name.
    if (name.trimmed().isEmpty())
        throw PatientDetailError(PatientDetail::name, u"Enter the patient name."_s);
    if (!gender || !isPatientGender(*gender))
        throw PatientDetailError(PatientDetail::gender, u"Choose the patient gender."_s);
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        throw PatientDetailError(PatientDetail::address, u"Enter the patient address."_s);
    // Counted after trimming, in UTF-16 units: 300 pass, 301 fail.
    if (trimmed.size() > 300)
        throw PatientDetailError(PatientDetail::address,
                                 u"Keep the patient address within 300 characters."_s);
}

PatientSelection resolvePatientBookingAddress(const PatientSelection &record,
                                              const QString &typedAddress,
                                              const std::optional<PatientSelection> &previewPatient)
{
    const QString typed = typedAddress.trimmed();
    if (typed.isEmpty())
        return record;
    // The preview counts only when business, id and phone all agree; otherwise the typed address
    // is taken as it is. Suppose the preview showed "A" and the record now holds "B": typing "A"
    // or "B" books "B", and typing "C" throws.
    if (previewPatient && previewPatient->businessId() == record.businessId()
        && previewPatient->patientId() == record.patientId()
        && previewPatient->phone() == record.phone()) {
        const QString previewed = previewPatient->address().trimmed();
        // Staff left the autofilled address alone: whatever the record holds now is used.
        if (typed == previewed)
            return record;
        // Overwriting a change made at another counter with a third address would lose it.
        if (record.address() != previewed && typed != record.address())
            throw StateError(BookingText::addressChanged);
    }
    return record.withAddress(typed);
}

PatientSelection newPatientBookingRecord(const QString &businessId, const QString &patientId,
                                         const TypedPatientDetails &typed)
{
    const QString address = typed.address.trimmed();
    // The phone is trimmed just as resolveBooking trims it for the search, so the new record
    // carries the number that was searched.
    return PatientSelection(businessId, patientId, typed.name.trimmed(), typed.phone.trimmed(),
                            typed.age.trimmed(), typed.gender.value_or(u"Other"_s), address,
                            address);
}

void checkPatientChoiceStillWanted(const std::function<bool()> &canContinue)
{
    if (canContinue && !canContinue())
        throw StateError(u"Patient details changed. Please generate the token again."_s);
}

PatientLookupTimeout::PatientLookupTimeout()
    : UserFacingError(u"The server did not respond. Check your connection and retry."_s)
{ }

QString patientIdentityErrorMessage(const std::exception_ptr &error)
{
    try {
        // Rethrowing lets the handlers sort the failure by type, and `error` must hold an
        // exception, since rethrowing a null pointer is undefined. A PatientDetailError lands in
        // the ArgumentError handler.
        std::rethrow_exception(error);
    } catch (const StateError &failure) {
        return failure.message();
    } catch (const ArgumentError &failure) {
        return failure.message().isEmpty() ? u"Check the patient details."_s : failure.message();
    } catch (const PatientLookupTimeout &failure) {
        return failure.message();
    } catch (const StoreException &failure) {
        // Store codes other than these two leave the handler without returning and reach the
        // general text.
        if (failure.code() == storecode::unavailable)
            return u"Connect to the internet to verify patient identity."_s;
        if (failure.code() == storecode::permissionDenied)
            return u"Patient records are not available for this account. Contact the clinic."_s;
    } catch (...) {
        // Any other failure gets the general text below.
    }
    return u"Unable to verify patient identity. Please retry."_s;
}

} // namespace parvelo
