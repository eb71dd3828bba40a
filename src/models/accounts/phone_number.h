#pragma once

#include <QStringView>

namespace parvelo {

/// Exactly ten ASCII digits once surrounding white space is trimmed.
bool isValidPhone(QStringView text);

} // namespace parvelo
