#include "ui/accounts/sign_out_attempt.h"

namespace parvelo {

QCoro::Task<bool> attemptSignOut(std::function<QCoro::Task<>()> signOut)
{
    if (!signOut)
        co_return false;
    bool succeeded = true;
    try {
        auto signingOut = signOut();
        co_await signingOut;
    } catch (...) {
        succeeded = false;
    }
    co_return succeeded;
}

} // namespace parvelo
