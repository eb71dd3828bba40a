/*
 * Reads the exception as one type and takes its message, so an error that does not match yields
 * the fallback.
 */
#include "platform/async/failure_text.h"

#include "platform/async/attempt.h"
#include "platform/errors.h"

namespace parvelo {

QString stateErrorOr(const std::exception_ptr &error, const QString &fallback)
{
    return readFailure<StateError>(error,
                                   [](const StateError &refusal) { return refusal.message(); })
        .value_or(fallback);
}

} // namespace parvelo
