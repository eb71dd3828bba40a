#pragma once

#include "platform/value.h"

#include <optional>

namespace parvelo {

/// 2^53 - 1, the largest integer that every JSON peer on the way (a double underneath) keeps
/// exactly. Counters, token numbers and paise are read up to it and never beyond, on the
/// client and in the back end alike.
inline constexpr qint64 kMaxJsonInteger = 9007199254740991;

/// A whole number from 0 to kMaxJsonInteger, stored as an int or as a whole double (7 and 7.0
/// both give 7); none for anything else.
std::optional<qint64> jsonWholeNumber(const Value &value);

} // namespace parvelo
