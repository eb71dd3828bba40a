#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// One account profile `users/{uid}` (a business's profile is its owner's), read once where
/// the document arrives so that every access decision reads the same fields the same way. A
/// text field holds a value only when the stored value is a text; a flag is true only when
/// the stored value is the boolean true. Nothing is trimmed or normalised.
struct UserProfile
{
    std::optional<QString> role;
    std::optional<QString> status;
    /// A staff member's business (the owner's uid); owners carry none.
    std::optional<QString> businessId;
    bool accountDeactivated = false;
    bool adminAccessBlocked = false;

    /// The owner's or the staff member's own name.
    std::optional<QString> name;
    std::optional<QString> businessName;
    std::optional<QString> doctorDegree;
    std::optional<QString> doctorRegistrationNumber;
    std::optional<QString> address;
    std::optional<QString> phone;

    /// Reads the fields of `document`; a value that is not a map gives an empty profile.
    static UserProfile fromMap(const Value &document);
    /// None when the document does not exist.
    static std::optional<UserProfile> read(const std::optional<Value> &document);

    bool hasRole(QStringView expected) const { return role && *role == expected; }
    bool hasStatus(QStringView expected) const { return status && *status == expected; }
    bool isOwner() const { return hasRole(u"owner"); }
    bool isStaff() const { return hasRole(u"staff"); }
    /// `status` is "active".
    bool isActive() const { return hasStatus(u"active"); }
    /// The administrators deactivated or blocked the account: it keeps no right it was
    /// granted, whatever its other fields say.
    bool isSuspended() const { return accountDeactivated || adminAccessBlocked; }
    /// Active and not suspended: what every account taking part in an access decision needs.
    bool isInGoodStanding() const { return isActive() && !isSuspended(); }
    /// An active owner in good standing: a business that may be worked for.
    bool isActiveOwner() const { return isOwner() && isInGoodStanding(); }
    /// `businessId` equals `business`.
    bool belongsTo(const QString &business) const { return businessId && *businessId == business; }

    friend bool operator==(const UserProfile &, const UserProfile &) = default;
};

} // namespace parvelo
