#pragma once

#include "platform/errors.h"

#include <optional>

namespace parvelo {

/// A secure action that did not give data. `message()` is shown to the user unchanged;
/// `code()` is the back end's error code, none for every failure the client found itself
/// (callers that must tell a final refusal from an unknown outcome treat none as unknown).
class SecureApiException : public UserFacingError
{
public:
    explicit SecureApiException(QString message, std::optional<QString> code = std::nullopt)
        : UserFacingError(std::move(message))
        , _code(std::move(code))
    { }

    const std::optional<QString> &code() const noexcept { return _code; }

private:
    std::optional<QString> _code;
};

} // namespace parvelo
