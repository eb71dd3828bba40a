#pragma once

#include "platform/errors.h"

#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace parvelo {

/// A secure store that could not give a trustworthy answer. Callers must tell this apart from
/// "absent": treating an unreadable entry as missing could, for example, draw a second
/// idempotency key for a request whose first one is still stored.
class SecureStorageError : public UserFacingError
{
public:
    enum class Kind {
        /// The store refused or could not be reached; nothing was changed.
        Unavailable,
        /// The store did not answer in time. A change asked for may still take effect later.
        TimedOut,
        /// The entry exists but failed its integrity check (tampered, truncated, wrong key).
        Damaged,
        /// The store answered but could not keep the change.
        WriteFailed,
    };

    SecureStorageError(Kind kind, QString message)
        : UserFacingError(std::move(message))
        , _kind(kind)
    { }

    Kind kind() const noexcept { return _kind; }

private:
    Kind _kind;
};

/// One stored entry.
struct SecureStorageEntry
{
    QString key;
    QString value;

    bool operator==(const SecureStorageEntry &) const = default;
};

/// A key-value store of short secret texts kept by this computer for this user.
///
/// Every operation may fail with SecureStorageError; an invalid key is an ArgumentError.
/// Values are never logged nor kept in clear text on disk by any implementation. A store must
/// outlive the operations started on it (stores are made once, at start-up).
class SecureStorage
{
public:
    virtual ~SecureStorage() = default;

    /// The value stored under `key`, or nothing when no entry exists.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    /// Stores `value` under `key`, replacing an earlier value.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    /// Deletes the entry under `key`; deleting a missing entry succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
    /// Every entry, ordered by key.
    virtual QCoro::Task<std::vector<SecureStorageEntry>> readAll() = 0;
};

/// Keys that start with this are kept by the storage layer itself and refused from callers.
inline constexpr QStringView kSecureStorageReservedPrefix = u"parvelo.secure-storage.";

/// Longest key accepted, in UTF-16 code units.
inline constexpr qsizetype kSecureStorageMaxKeyLength = 1024;

/// Throws ArgumentError unless `key` is valid UTF-16 of 1 to kSecureStorageMaxKeyLength code
/// units.
void checkSecureStorageKey(const QString &key);

/// As checkSecureStorageKey(), and also refuses the reserved prefix.
void checkCallerSecureStorageKey(const QString &key);

} // namespace parvelo
