/*
 * Picks the text shown for a failed booking by trying the known exception types in turn, each with
 * its own message, and using the caller's fallback for the rest.
 */
#include "services/booking/booking_failure_text.h"

#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QString messageOf(const UserFacingError &failure)
{
    return failure.message();
}

} // namespace

QString bookingFailureText(const std::exception_ptr &error, const QString &fallback)
{
    if (const auto text = readFailure<SecureApiException>(error, messageOf))
        return *text;
    if (const auto text = readFailure<StateError>(error, messageOf))
        return *text;
    // An empty message would show nothing, so it is replaced.
    if (const auto text = readFailure<ArgumentError>(error, messageOf))
        return text->isEmpty() ? u"Check the patient details."_s : *text;
    return fallback;
}

// Leaves out ArgumentError, which gets `fallback` here instead of its own message.
QString bookingRecoveryFailureText(const std::exception_ptr &error, const QString &fallback)
{
    if (const auto text = readFailure<SecureApiException>(error, messageOf))
        return *text;
    return readFailure<StateError>(error, messageOf).value_or(fallback);
}

} // namespace parvelo
