/*
 * Hands the routine to attempt() and reduces the awaited outcome to a bool; an empty one returns
 * before that.
 */
#include "ui/accounts/sign_out_attempt.h"

#include "platform/async/attempt.h"

namespace parvelo {

QCoro::Task<bool> attemptSignOut(std::function<QCoro::Task<>()> signOut)
{
    if (!signOut)
        co_return false;
    auto signingOut = attempt(std::move(signOut));
    const auto signedOut = co_await signingOut;
    co_return static_cast<bool>(signedOut);
}

} // namespace parvelo
