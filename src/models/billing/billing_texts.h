#pragma once

#include <QString>

namespace parvelo {

/// Billing texts that the client shows itself and the back end sends as refusals.
namespace BillingText {
inline const QString testLineInvalid
    = QStringLiteral("Each diagnostic test needs a name and a valid price.");
} // namespace BillingText

} // namespace parvelo
