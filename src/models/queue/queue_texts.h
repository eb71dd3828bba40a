#pragma once

#include <QString>

namespace parvelo {

/// Queue texts that the client shows itself and the back end sends as refusals: one spelling,
/// so the same fault reads the same wherever it is caught.
namespace QueueText {
inline const QString bookingInvalid
    = QStringLiteral("The booking request is invalid. Reopen the form.");
inline const QString dateChanged
    = QStringLiteral("The date changed. Reopen today's queue from the dashboard.");
inline const QString officeUsesVisitorList
    = QStringLiteral("इस कार्यालय में विजिटर सूची खोलें; मुलाकात के लिए टोकन नहीं बनते।");
} // namespace QueueText

} // namespace parvelo
