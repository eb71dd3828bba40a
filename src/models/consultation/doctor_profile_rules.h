#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

// Limits of the doctor's degree and registration number printed on every prescription.
// Lengths are counted in the characters a user sees after trimming (hasMoreVisibleCharactersThan).

/// Form validator of the degree: none when valid. None, or a value that is not a text,
/// counts as no degree, which is valid.
std::optional<QString> doctorDegreeError(const Value &value);

/// The trimmed degree; an ArgumentError with the validator's text when it is too long.
QString normalizeDoctorDegree(const QString &degree);

/// Form validator of the registration number: none when valid.
std::optional<QString> doctorRegistrationNumberError(const QString &number);

/// The trimmed registration number; an ArgumentError with the validator's text when it is
/// too long.
QString normalizeDoctorRegistrationNumber(const QString &number);

} // namespace parvelo
