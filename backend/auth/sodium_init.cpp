#include "backend/auth/sodium_init.h"

#include "platform/errors.h"

#include <sodium.h>

namespace parvelo {

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw StateError(QStringLiteral("The cryptography library could not start."));
}

} // namespace parvelo
