#pragma once

#include <QString>

namespace parvelo {

/// Business texts that the client shows itself and the back end sends as refusals.
namespace BusinessText {
inline const QString detailsRequired
    = QStringLiteral("Check the required business details before saving.");
inline const QString unsupportedCategory = QStringLiteral("Select a supported business category.");
inline const QString linkLoginFirst
    = QStringLiteral("Link an email or mobile login before completing registration.");
inline const QString noQueuePermission
    = QStringLiteral("You do not have permission to change this queue.");
} // namespace BusinessText

} // namespace parvelo
