#pragma once

#include <QString>

namespace parvelo {

/// Texts of the secure actions themselves, shared by the back end that refuses with them and
/// the client that shows them.
namespace ApiText {
inline const QString invalidRequest = QStringLiteral("The request is not valid.");
inline const QString internal = QStringLiteral("The service could not complete the request.");
} // namespace ApiText

} // namespace parvelo
