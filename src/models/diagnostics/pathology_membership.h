#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// A clinic's link to a pathology lab operator, `pathology_memberships/{businessId}__{phoneE164}`:
/// written whole by the clinic's owner, never deleted (a removed link stays with `active`
/// false), read by the operator's number.
namespace PathologyMembershipSchema {

inline constexpr QStringView collection = u"pathology_memberships";
inline constexpr int version = 1;

namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView phoneE164 = u"phoneE164";
inline constexpr QStringView clinicName = u"clinicName";
inline constexpr QStringView doctorName = u"doctorName";
inline constexpr QStringView operatorName = u"operatorName";
inline constexpr QStringView labName = u"labName";
inline constexpr QStringView address = u"address";
inline constexpr QStringView details = u"details";
inline constexpr QStringView active = u"active";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView updatedAt = u"updatedAt";
} // namespace Field

/// The longest text each typed field may hold, in UTF-16 code units.
inline constexpr qsizetype operatorNameLimit = 120;
inline constexpr qsizetype labNameLimit = 160;
inline constexpr qsizetype addressLimit = 300;
inline constexpr qsizetype detailsLimit = 500;
/// The owner's names copied into the link are cut to this.
inline constexpr qsizetype clinicNameLimit = 160;

/// "{businessId}__{phoneE164}". Both must have been checked by the caller.
QString documentId(const QString &businessId, const QString &phoneE164);
/// "pathology_memberships/{businessId}__{phoneE164}".
QString path(const QString &businessId, const QString &phoneE164);

} // namespace PathologyMembershipSchema

/// Whether a link document's data is an active link of `phoneE164`: version 1, `active` stored
/// true, the same number to the letter and a valid business id. The document's id is the
/// reader's to check.
bool isActivePathologyMembership(const Value &data, const QString &phoneE164);

/// One link as the lab and the clinic's list read it. Text fields of another kind read as "".
struct PathologyMembership
{
    QString id;
    QString businessId;
    QString phoneE164;
    QString clinicName;
    /// Whether the stored `clinicName` is a text at all (the lab's label falls back to the
    /// lab's name only when it is absent).
    bool hasClinicName = false;
    QString doctorName;
    QString operatorName;
    QString labName;
    QString address;
    QString details;
    bool active = false;

    static PathologyMembership fromMap(const QString &id, const Value &data);

    /// An active link of `phoneE164` stored under its own id; none for anything else.
    static std::optional<PathologyMembership> activeFor(const QString &id, const Value &data,
                                                        const QString &phoneE164);

    friend bool operator==(const PathologyMembership &, const PathologyMembership &) = default;
};

} // namespace parvelo
