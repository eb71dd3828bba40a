#pragma once

#include "platform/errors.h"

namespace parvelo {

/// A failed store call. `code()` is the cloud client's code text ("not-found", "aborted",
/// "unavailable", "failed-precondition", "invalid-argument", "already-exists",
/// "permission-denied", "deadline-exceeded", "cancelled"); the message is for logs and users.
class StoreException : public UserFacingError
{
public:
    StoreException(QString code, QString message)
        : UserFacingError(std::move(message))
        , _code(std::move(code))
    { }

    const QString &code() const noexcept { return _code; }

private:
    QString _code;
};

namespace storecode {
inline const QString notFound = QStringLiteral("not-found");
inline const QString alreadyExists = QStringLiteral("already-exists");
inline const QString unavailable = QStringLiteral("unavailable");
inline const QString aborted = QStringLiteral("aborted");
inline const QString failedPrecondition = QStringLiteral("failed-precondition");
inline const QString invalidArgument = QStringLiteral("invalid-argument");
inline const QString permissionDenied = QStringLiteral("permission-denied");
inline const QString deadlineExceeded = QStringLiteral("deadline-exceeded");
inline const QString cancelled = QStringLiteral("cancelled");
inline const QString internal = QStringLiteral("internal");
} // namespace storecode

} // namespace parvelo
