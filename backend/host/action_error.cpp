/*
 * Turns refusals and store failures into what the client receives: a code, an HTTP status and a
 * JSON body. A store failure first becomes an ActionError through actionErrorOf, and
 * actionErrorResponse then renders it like any other refusal.
 */
#include "backend/host/action_error.h"

#include "platform/json.h"
#include "platform/store/store_exception.h"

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
    // Both share 400, so a client can tell them apart only by the code in the body.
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
    // Reached only by a value outside the cases above; leaving out `default` lets the compiler
    // warn when a new code has no case.
    return 500;
}

ActionError actionErrorOf(const StoreException &error)
{
    if (error.code() == storecode::unavailable)
        return ActionError(ActionErrorCode::Unavailable, ActionMessage::internal);
    if (error.code() == storecode::aborted)
        return ActionError(ActionErrorCode::Aborted, ActionMessage::internal);
    // Other store codes collapse to Internal, and the store's own error text is not passed on.
    return ActionError(ActionErrorCode::Internal, ActionMessage::internal);
}

HttpResponse actionErrorResponse(const ActionError &error, std::optional<int> status)
{
    const ValueMap body {{QStringLiteral("error"),
                          ValueMap {{QStringLiteral("message"), error.message()},
                                    {QStringLiteral("code"), error.codeText()}}}};
    // A given `status` replaces only the HTTP status: NotFound sent with 200 still carries its own
    // code in the body.
    return HttpResponse::json(status.value_or(error.httpStatus()), encodeJson(Value(body)));
}

} // namespace parvelo
