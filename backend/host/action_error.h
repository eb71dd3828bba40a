#pragma once

#include "models/api/action_error_codes.h"
#include "models/api/api_texts.h"
#include "platform/http/http_message.h"

#include <QString>

#include <exception>
#include <optional>

namespace parvelo {

/// The refusal texts shared by the host and the actions where nothing more specific applies.
namespace ActionMessage {
inline const QString &invalidRequest = ApiText::invalidRequest;
inline const QString &internal = ApiText::internal;
} // namespace ActionMessage

/// A refusal of a secure action. `message()` is a user text, shown unchanged by the client.
class ActionError : public std::exception
{
public:
    ActionError(ActionErrorCode code, QString message)
        : _code(code)
        , _message(std::move(message))
        , _utf8(_message.toUtf8())
    { }

    ActionErrorCode code() const noexcept { return _code; }
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

    /// True for the codes that promise nothing was written.
    bool isDefinite() const noexcept;
    /// "invalid-argument", "failed-precondition", …
    QString codeText() const;
    /// The HTTP status that carries the code.
    int httpStatus() const noexcept;

private:
    ActionErrorCode _code;
    QString _message;
    QByteArray _utf8;
};

class StoreException;

/// What a failed store call answers: a commit may or may not have landed from the caller's
/// view, so the refusal is never a definite one.
ActionError actionErrorOf(const StoreException &error);

/// The refusal's body, {"error": {"message", "code"}}, at the error's own HTTP status or at
/// `status` when given.
HttpResponse actionErrorResponse(const ActionError &error,
                                 std::optional<int> status = std::nullopt);

[[noreturn]] inline void refuse(ActionErrorCode code, const QString &message)
{
    throw ActionError(code, message);
}

} // namespace parvelo
