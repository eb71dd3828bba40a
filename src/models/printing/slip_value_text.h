#pragma once

#include "platform/value.h"

#include <QString>

namespace parvelo {

/// How a slip writes a stored value: a text as it stands, a number in its shortest decimal
/// form (a whole number without a point), anything else in its plain form.
QString slipValueText(const Value &value);

} // namespace parvelo
