#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// Field names of the business profile `users/{businessId}` (see UserSchema for its path).
namespace BusinessProfile {

inline constexpr QStringView name = u"name";
inline constexpr QStringView businessName = u"businessName";
/// The older business name; nothing writes it any more, but old profiles still carry it.
inline constexpr QStringView shopName = u"shopName";
inline constexpr QStringView directoryClinicName = u"directoryClinicName";
inline constexpr QStringView directoryDoctorName = u"directoryDoctorName";
/// Free text, as the owner chose it (see BusinessCategory).
inline constexpr QStringView category = u"category";

} // namespace BusinessProfile

/// A business profile's "category" as it is stored.
struct StoredBusinessCategory
{
    /// The text; none when the profile names no category or holds something else there.
    std::optional<QString> text;
    /// The profile holds a value there that is neither a text nor null.
    bool malformed = false;

    static StoredBusinessCategory of(const Value &profile);
    /// The text, or "Clinic", which a business that names no category counts as.
    QString orClinic() const;
};

/// The search key of a name in the clinic directory: trimmed, every run of white space one
/// blank, lower case. A value that is not a text gives "".
QString normalizeDirectoryName(const Value &value);

/// The two directory search keys that every client write of the profile's names adds, in
/// this order: "directoryClinicName" (from `businessName`, else `shopName`) and
/// "directoryDoctorName" (from `name`).
ValueMap clinicDirectoryFields(const Value &profile);

} // namespace parvelo
