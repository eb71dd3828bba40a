#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// The clinic's public record, `pharmacy_businesses/{businessId}`, that its linked labs and
/// medical stores read.
namespace PharmacyBusinessSchema {

inline constexpr QStringView collection = u"pharmacy_businesses";

/// "pharmacy_businesses/{businessId}".
QString path(const QString &businessId);

} // namespace PharmacyBusinessSchema

} // namespace parvelo
