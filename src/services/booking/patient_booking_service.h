#pragma once

#include "models/booking/patient_selection.h"
#include "platform/async/completion.h"
#include "platform/errors.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace parvelo {

class TimerFactory;

/// The details of a patient as staff typed them into a booking form.
struct TypedPatientDetails
{
    QString name;
    QString phone;
    QString age;
    std::optional<QString> gender;
    QString address;
};

/// Trimmed, lower-cased, every run of white space one space: how staff's typing of a name is
/// compared with a stored one.
QString normalizedPatientName(const QString &name);

/// Whether a saved record fits the typed details; empty typed values match anything.
bool patientMatchesBooking(const PatientSelection &record, const QString &typedAge,
                           const std::optional<QString> &typedGender, const QString &typedName);

/// The details of a new patient that the booking checks, in the order the forms show them.
enum class PatientDetail { name, gender, address };

/// A new patient's detail that failed its check: an ArgumentError with the text to show, which
/// also names the detail, so that the form can take the user to it.
class PatientDetailError final : public ArgumentError
{
public:
    PatientDetailError(PatientDetail detail, QString message)
        : ArgumentError(std::move(message))
        , _detail(detail)
    { }

    PatientDetail detail() const { return _detail; }

private:
    PatientDetail _detail;
};

/// The detail that `error` names when it is a PatientDetailError; none for anything else.
std::optional<PatientDetail> invalidPatientDetail(const std::exception_ptr &error);

/// The checks a new patient must pass before a record is created; PatientDetailError on the
/// first failure.
void validateNewPatientBookingDetails(const QString &address, const std::optional<QString> &gender,
                                      const QString &name);

/// The record with the address to book: the typed one, unless autofill showed this person and
/// the typed address only repeats what it showed. StateError when the record's address changed
/// at another counter and staff typed a third one.
PatientSelection
resolvePatientBookingAddress(const PatientSelection &record, const QString &typedAddress,
                             const std::optional<PatientSelection> &previewPatient);

/// The record a form creates for a new person under `patientId`: typed texts trimmed, "Other"
/// when no gender was chosen. Not validated.
PatientSelection newPatientBookingRecord(const QString &businessId, const QString &patientId,
                                         const TypedPatientDetails &typed);

/// A screen's last check once the patient is settled (after the draft's resolution or the
/// picker): StateError "Patient details changed. Please generate the token again." when the
/// form's inputs changed meanwhile. An empty `canContinue` always passes.
void checkPatientChoiceStillWanted(const std::function<bool()> &canContinue);

/// Every patient search, re-read and creation of a screen is allowed this long.
inline constexpr std::chrono::seconds patientLookupTimeLimit {20};

/// A patient search, re-read or creation that did not end within patientLookupTimeLimit. The
/// call may still complete on the server.
class PatientLookupTimeout final : public UserFacingError
{
public:
    PatientLookupTimeout();
};

/// Awaits `task` for at most patientLookupTimeLimit on a timer from `timers`.
template<typename T>
QCoro::Task<T> withinPatientTimeLimit(QCoro::Task<T> task,
                                      std::reference_wrapper<TimerFactory> timers)
{
    auto outcome = share(std::move(task));
    auto waiting = outcome.waitFor(timers, patientLookupTimeLimit);
    const bool inTime = co_await waiting;
    if (!inTime)
        throw PatientLookupTimeout();
    std::optional<T> value = co_await outcome;
    co_return std::move(*value);
}

/// The text the patient picker shows for a failed search, re-read or creation.
QString patientIdentityErrorMessage(const std::exception_ptr &error);

} // namespace parvelo
