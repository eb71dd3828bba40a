#pragma once

#include <QCoroTask>

#include <functional>

namespace parvelo {

/// Runs `signOut`; false when there is none or it throws. The pages that offer sign-out show
/// their own error text, so the failure's details are not needed.
QCoro::Task<bool> attemptSignOut(std::function<QCoro::Task<>()> signOut);

} // namespace parvelo
