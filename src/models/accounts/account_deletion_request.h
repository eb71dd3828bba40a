#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// Where an owner's request to close the business account stands. The program writes
/// "pending"; only the administrators write "accepted".
enum class AccountDeletionRequestStatus { pending, accepted };

/// The owner's request to close the business account, `account_deletion_requests/{uid}`
/// (document id = the owner's uid), written whole once by the program. The administrators
/// accept it and mark `users/{uid}` with `accountDeactivated`; no record is ever removed.
namespace AccountDeletionRequestSchema {

inline constexpr QStringView collection = u"account_deletion_requests";
inline constexpr int schemaVersion = 1;

namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView ownerId = u"ownerId";
inline constexpr QStringView requestedBy = u"requestedBy";
inline constexpr QStringView status = u"status";
inline constexpr QStringView requestedAt = u"requestedAt";
inline constexpr QStringView clinicName = u"clinicName";
inline constexpr QStringView doctorName = u"doctorName";
inline constexpr QStringView phone = u"phone";
} // namespace Field

/// What the request copies of the owner's profile `users/{uid}`.
namespace ProfileField {
inline constexpr QStringView role = u"role";
inline constexpr QStringView uid = u"uid";
inline constexpr QStringView accountDeactivated = u"accountDeactivated";
inline constexpr QStringView businessName = u"businessName";
inline constexpr QStringView name = u"name";
inline constexpr QStringView phone = u"phone";
} // namespace ProfileField

/// The longest copies, in UTF-16 code units.
inline constexpr int nameLimit = 200;
inline constexpr int phoneLimit = 30;

inline constexpr QStringView pendingText = u"pending";
inline constexpr QStringView acceptedText = u"accepted";

/// "account_deletion_requests/{uid}"; the caller checks the uid first.
QString path(const QString &uid);

/// The stored text of a status.
QString statusText(AccountDeletionRequestStatus status);

/// `value` trimmed when it is a text, else the empty text; cut to `limit` UTF-16 code units
/// when longer, one unit earlier when the cut would split a surrogate pair.
QString snapshotText(const Value &value, int limit);

/// A profile names the owner of `uid` when its `role` is "owner" and its `uid` is absent, null
/// or `uid`. A missing profile (none) names nobody.
bool namesOwner(const std::optional<Value> &profile, const QString &uid);

/// The profile's `accountDeactivated` is exactly true.
bool isDeactivated(const std::optional<Value> &profile);

/// The eight fields of a new "pending" request of `uid`, copied from its `profile`;
/// `requestedAt` is the server's commit time.
Value pendingData(const QString &uid, const Value &profile);

/// The refusals of a stored request that is not one the program wrote.
inline const QString malformedRecordMessage
    = QStringLiteral("अनुरोध का रिकॉर्ड सही नहीं है। सहायता से संपर्क करें।");
inline const QString unknownStatusMessage
    = QStringLiteral("अनुरोध की स्थिति सही नहीं है। सहायता से संपर्क करें।");

} // namespace AccountDeletionRequestSchema

/// A stored request as read once where it arrives.
class AccountDeletionRequest final
{
public:
    /// Never fails; a missing document (none) reads as no request.
    static AccountDeletionRequest read(const std::optional<Value> &data, const QString &uid);

    bool exists() const { return _exists; }
    /// `schemaVersion` is the integer 1 and `ownerId` and `requestedBy` are both the uid.
    bool isValidRecord() const { return _validRecord; }
    /// "pending" or "accepted" as stored; none for any other value.
    const std::optional<AccountDeletionRequestStatus> &status() const { return _status; }

    /// None without a request; the status of a valid record; throws StateError with
    /// malformedRecordMessage for a record that is not valid, and unknownStatusMessage for a
    /// valid record with another status.
    std::optional<AccountDeletionRequestStatus> checkedStatus() const;

private:
    bool _exists = false;
    bool _validRecord = false;
    std::optional<AccountDeletionRequestStatus> _status;
};

} // namespace parvelo
