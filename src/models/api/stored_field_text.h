#pragma once

#include "platform/value.h"

#include <QString>

namespace parvelo {

/// A stored field as a screen shows it or an editable field starts from: a text as it stands, a
/// number in the shortest decimals that read back as the very same number (never an exponent
/// for an amount), a boolean as "true" or "false", "" when absent. Saving such a field untouched
/// therefore stores what was there.
QString storedFieldText(const Value &value);

} // namespace parvelo
