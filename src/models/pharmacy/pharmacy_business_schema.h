#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The clinic's public record, `pharmacy_businesses/{businessId}`, that its linked labs and
/// medical stores read. Only the back end writes it, from the owner's profile.
namespace PharmacyBusinessSchema {

inline constexpr QStringView collection = u"pharmacy_businesses";

namespace Field {
inline constexpr QStringView businessName = u"businessName";
inline constexpr QStringView name = u"name";
inline constexpr QStringView doctorDegree = u"doctorDegree";
} // namespace Field

/// "pharmacy_businesses/{businessId}".
QString path(const QString &businessId);

/// The public record of the owner whose profile (`users/{uid}`) is `profile`: its business
/// name, the doctor's name and degree (texts, else ""). None while the profile is not an
/// active, unsuspended owner of a clinical business: then no record may exist.
std::optional<ValueMap> publicRecord(const Value &profile);

} // namespace PharmacyBusinessSchema

} // namespace parvelo
