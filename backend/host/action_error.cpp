#include "backend/host/action_error.h"

namespace parvelo {

bool ActionError::isDefinite() const noexcept
{
    return isDefiniteActionError(_code);
}

QString ActionError::codeText() const
{
    return actionErrorCodeText(_code);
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
    case ActionErrorCode::PhoneVerificationRequired:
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
