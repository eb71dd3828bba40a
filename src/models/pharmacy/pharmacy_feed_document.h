#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

namespace parvelo {

/// The prescriptions a clinic shares with its linked medical stores,
/// `pharmacy_feeds/{businessId}/prescriptions/{encounterId}`: written whole by the owner's
/// save or print, read by the stores' feed and billing.
namespace PharmacyFeedSchema {

inline constexpr QStringView rootCollection = u"pharmacy_feeds";
inline constexpr QStringView collection = u"prescriptions";
inline constexpr int schemaVersion = 1;

/// The identifier rule's and the lists' limits.
inline constexpr int maxIdentifierLength = 256;
inline constexpr int maxMedicines = 100;
inline constexpr int maxMedicineLength = 4000;

/// The twenty keys, in the order every write sets them.
namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView encounterId = u"encounterId";
inline constexpr QStringView queueId = u"queueId";
inline constexpr QStringView date = u"date";
inline constexpr QStringView tokenNumber = u"tokenNumber";
inline constexpr QStringView patientId = u"patientId";
inline constexpr QStringView patientName = u"patientName";
inline constexpr QStringView patientPhone = u"patientPhone";
inline constexpr QStringView age = u"age";
inline constexpr QStringView gender = u"gender";
inline constexpr QStringView weight = u"weight";
inline constexpr QStringView bp = u"bp";
inline constexpr QStringView clinicName = u"clinicName";
inline constexpr QStringView doctorName = u"doctorName";
inline constexpr QStringView doctorDegree = u"doctorDegree";
inline constexpr QStringView medicines = u"medicines";
inline constexpr QStringView revision = u"revision";
inline constexpr QStringView firstSharedAt = u"firstSharedAt";
inline constexpr QStringView updatedAt = u"updatedAt";
} // namespace Field

/// "pharmacy_feeds/{businessId}/prescriptions"; the caller checks the id.
QString collectionPath(const QString &businessId);
/// "pharmacy_feeds/{businessId}/prescriptions/{encounterId}"; the caller checks the ids.
QString path(const QString &businessId, const QString &encounterId);

} // namespace PharmacyFeedSchema

/// The identifier rule: a text that is not empty, equals its own trim, contains no "/" and
/// has at most 256 UTF-16 units. Returns it; StateError "The prescription identifier is
/// invalid." otherwise.
QString pharmacyFeedIdentifier(const Value &value);

/// The text rule: an absent (null) value that is not required gives ""; a text whose trimmed
/// length is at most `max` (and, when required, at least 1) gives the trimmed text; anything
/// else is a StateError "Review patient and clinic details before sharing the prescription.".
/// A number is refused: the feed holds what the clinic typed, never a number's rendering.
QString pharmacyFeedText(const Value &value, int max, bool required = false);

/// The six patient texts of a feed document taken from `token` by the text rule, keyed as in
/// the document: patientName (1–160), patientPhone (1–32), age, gender, weight, bp (0–32).
ValueMap pharmacyFeedPatientTexts(const Value &token);

/// The three clinic texts taken from the owner profile `users/{businessId}` by the text rule:
/// clinicName (`businessName`, 1–160), doctorName (`name`, 1–160), doctorDegree (0–120).
ValueMap pharmacyFeedClinicTexts(const Value &ownerProfile);

/// Whether `medicines` (a token's `prescribedMedicines`) may be shared: a list of at most
/// 100 texts, each non-blank after trimming and at most 4000 UTF-16 units long.
bool isShareableMedicineList(const Value &medicines);

} // namespace parvelo
