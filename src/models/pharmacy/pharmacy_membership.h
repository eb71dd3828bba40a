#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

namespace parvelo {

/// A clinic's link to a medical store operator, `pharmacy_memberships/{businessId}__{phoneE164}`:
/// written whole by the clinic's owner, never deleted (a removed link stays with `active`
/// false), read by the operator's number. Keyed as the lab links are.
namespace PharmacyMembershipSchema {

inline constexpr QStringView collection = u"pharmacy_memberships";
inline constexpr int version = 1;

/// The ten keys, in the order every save sets them.
namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView phoneE164 = u"phoneE164";
inline constexpr QStringView operatorName = u"operatorName";
inline constexpr QStringView medicalName = u"medicalName";
inline constexpr QStringView address = u"address";
inline constexpr QStringView details = u"details";
inline constexpr QStringView active = u"active";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView updatedAt = u"updatedAt";
} // namespace Field

/// The longest text each typed field may hold, in UTF-16 code units.
inline constexpr qsizetype operatorNameLimit = 120;
inline constexpr qsizetype medicalNameLimit = 160;
inline constexpr qsizetype addressLimit = 300;
inline constexpr qsizetype detailsLimit = 500;

/// "{businessId}__{phoneE164}". Both must have been checked by the caller.
QString documentId(const QString &businessId, const QString &phoneE164);
/// "pharmacy_memberships/{businessId}__{phoneE164}".
QString path(const QString &businessId, const QString &phoneE164);

} // namespace PharmacyMembershipSchema

/// One medical store link as the clinic owner's page lists it; a missing or non-text field
/// reads as the empty text.
struct PharmacyMembership
{
    QString id;
    QString businessId;
    QString phoneE164;
    QString operatorName;
    QString medicalName;
    QString address;
    QString details;
    bool active = false;

    static PharmacyMembership fromMap(const QString &id, const Value &data);

    friend bool operator==(const PharmacyMembership &, const PharmacyMembership &) = default;
};

/// Whether a link document's data (null when there is none) is an active link of `phoneE164`:
/// the lab links' rule to the letter, so that a store and a lab are never judged apart. The
/// document's id is the reader's to check.
bool isActivePharmacyMembership(const Value &data, const QString &phoneE164);

} // namespace parvelo
