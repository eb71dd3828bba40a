#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// The account profiles `users/{uid}`; a business's profile is its owner's,
/// `users/{businessId}`.
namespace UserSchema {

inline constexpr QStringView collection = u"users";
/// The customer's copies of their tokens, kept by the back end.
inline constexpr QStringView bookings = u"bookings";

/// "users/{uid}".
QString path(const QString &uid);

namespace Field {
/// A business's free text, read through BusinessCategory.
inline constexpr QStringView category = u"category";
/// "owner", "staff", "customer", "pharmacy" or "pathology".
inline constexpr QStringView role = u"role";
/// "active", "pending_registration", "blocked", ...
inline constexpr QStringView status = u"status";
/// A staff member's business: the owner's uid.
inline constexpr QStringView businessId = u"businessId";
/// Set only by the administrators; only the boolean true counts.
inline constexpr QStringView accountDeactivated = u"accountDeactivated";
inline constexpr QStringView adminAccessBlocked = u"adminAccessBlocked";
inline constexpr QStringView name = u"name";
inline constexpr QStringView businessName = u"businessName";
inline constexpr QStringView doctorDegree = u"doctorDegree";
inline constexpr QStringView doctorRegistrationNumber = u"doctorRegistrationNumber";
inline constexpr QStringView address = u"address";
inline constexpr QStringView phone = u"phone";
} // namespace Field

/// "users/{uid}/bookings/{queueId}__{tokenId}".
QString bookingPath(const QString &uid, const QString &queueId, const QString &tokenId);

/// The refusals that the client and the back end both give for a business profile that may
/// not run a token queue.
inline const QString profileMissingMessage = QStringLiteral("Business profile was not found.");
inline const QString blockedMessage
    = QStringLiteral("This clinic is temporarily blocked. Contact the administrator.");
inline const QString deactivatedMessage
    = QStringLiteral("This clinic account has been deactivated. Contact the administrator.");

} // namespace UserSchema

} // namespace parvelo
