#pragma once

#include <QCoroTask>

#include <functional>

namespace parvelo {

class AuthClient;

/// The one sign-out of the application: clears the notification state (a failure there is
/// only logged) and then signs `auth` out. A failed sign-out reaches the caller unchanged and
/// leaves the user signed in.
QCoro::Task<> signOutWithNotifications(std::reference_wrapper<AuthClient> auth);

} // namespace parvelo
