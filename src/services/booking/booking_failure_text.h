#pragma once

#include <QString>

#include <exception>

namespace parvelo {

/// What a booking screen shows for a failure of its submit path: the message of a secure
/// action refusal or a state error, an argument error's message or "Check the patient
/// details." when it has none, and `fallback` for anything else.
QString bookingFailureText(const std::exception_ptr &error, const QString &fallback);

/// What a booking screen shows for a failed recovery of a frozen request: the message of a
/// secure action refusal or a state error, and `fallback` for anything else, an argument
/// error included (its text would ask for details that the frozen request no longer takes).
QString bookingRecoveryFailureText(const std::exception_ptr &error, const QString &fallback);

} // namespace parvelo
