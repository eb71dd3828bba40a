#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// The codes a secure action may refuse with, as the back end sends them and clients read
/// them.
///
/// The first seven are definite: they are only sent when nothing was written, so the caller may
/// treat the request as refused and start over. The last three say the outcome may be
/// unknown, and callers keep their request for a retry with the same key.
enum class ActionErrorCode {
    InvalidArgument,
    FailedPrecondition,
    PermissionDenied,
    NotFound,
    Unauthenticated,
    ResourceExhausted,
    /// The caller must prove the booking's mobile with a fresh OTP before the action answers.
    PhoneVerificationRequired,
    Internal,
    Unavailable,
    Aborted,
};

/// "invalid-argument", "failed-precondition", …
QString actionErrorCodeText(ActionErrorCode code);

/// True for the codes that promise nothing was written.
bool isDefiniteActionError(ActionErrorCode code);

/// The same promise read from a code text on the wire. Only the seven definite codes give
/// true; "already-exists", "unknown", "deadline-exceeded" and every code this table does not
/// know leave the outcome unknown.
bool isDefiniteActionErrorCode(QStringView code);

} // namespace parvelo
