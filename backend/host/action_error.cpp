#include "backend/host/action_error.h"

namespace parvelo {

bool ActionError::isDefinite() const noexcept
{
    switch (_code) {
    case ActionErrorCode::InvalidArgument:
    case ActionErrorCode::FailedPrecondition:
    case ActionErrorCode::PermissionDenied:
    case ActionErrorCode::NotFound:
    case ActionErrorCode::Unauthenticated:
    case ActionErrorCode::ResourceExhausted:
        return true;
    case ActionErrorCode::Internal:
    case ActionErrorCode::Unavailable:
    case ActionErrorCode::Aborted:
        return false;
    }
    return false;
}

QString ActionError::codeText() const
{
    switch (_code) {
    case ActionErrorCode::InvalidArgument:
        return QStringLiteral("invalid-argument");
    case ActionErrorCode::FailedPrecondition:
        return QStringLiteral("failed-precondition");
    case ActionErrorCode::PermissionDenied:
        return QStringLiteral("permission-denied");
    case ActionErrorCode::NotFound:
        return QStringLiteral("not-found");
    case ActionErrorCode::Unauthenticated:
        return QStringLiteral("unauthenticated");
    case ActionErrorCode::ResourceExhausted:
        return QStringLiteral("resource-exhausted");
    case ActionErrorCode::Internal:
        return QStringLiteral("internal");
    case ActionErrorCode::Unavailable:
        return QStringLiteral("unavailable");
    case ActionErrorCode::Aborted:
        return QStringLiteral("aborted");
    }
    return QStringLiteral("internal");
}

int ActionError::httpStatus() const noexcept
{
    switch (_code) {
    case ActionErrorCode::InvalidArgument:
    case ActionErrorCode::FailedPrecondition:
        return 400;
    case ActionErrorCode::Unauthenticated:
        return 401;
    case ActionErrorCode::PermissionDenied:
        return 403;
    case ActionErrorCode::NotFound:
        return 404;
    case ActionErrorCode::Aborted:
        return 409;
    case ActionErrorCode::ResourceExhausted:
        return 429;
    case ActionErrorCode::Internal:
        return 500;
    case ActionErrorCode::Unavailable:
        return 503;
    }
    return 500;
}

} // namespace parvelo
