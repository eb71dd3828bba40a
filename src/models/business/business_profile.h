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
inline constexpr QStringView category = u"category";
inline constexpr QStringView doctorDegree = u"doctorDegree";
inline constexpr QStringView professionalDesignation = u"professionalDesignation";
inline constexpr QStringView address = u"address";
inline constexpr QStringView state = u"state";
inline constexpr QStringView district = u"district";
inline constexpr QStringView tehsil = u"tehsil";
inline constexpr QStringView profileImageUrl = u"profileImageUrl";

} // namespace BusinessProfile

/// A business profile as the screens show it, read once where the document arrives. A field
/// that is missing or holds another type than a text reads as "" (or none, where a screen
/// tells a missing value from an empty one); nothing is trimmed or normalised.
struct BusinessProfileView
{
    /// The category as stored; BusinessCategory reads "" as it reads a missing category.
    QString category;
    /// The owner's name.
    QString name;
    std::optional<QString> businessName;
    QString doctorDegree;
    QString professionalDesignation;
    QString address;
    QString state;
    QString district;
    QString tehsil;
    std::optional<QString> profileImageUrl;

    /// Reads the fields of `profile`; a value that is not a map gives the empty view.
    static BusinessProfileView fromMap(const Value &profile);

    /// The category as BusinessCategory and the dashboard menu take it.
    Value categoryValue() const { return Value(category); }

    friend bool operator==(const BusinessProfileView &, const BusinessProfileView &) = default;
};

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
