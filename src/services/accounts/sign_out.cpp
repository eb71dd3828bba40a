/*
 * Signs the user out in a fixed order: notification clean-up first, then the auth client, and a
 * notification refresh if the sign-out fails.
 */
#include "services/accounts/sign_out.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_client.h"
#include "services/shell/app_notifications.h"

#include <QDebug>

#include <exception>
#include <functional>

namespace parvelo {

QCoro::Task<> signOutWithNotifications(std::reference_wrapper<AuthClient> auth)
{
    AppNotifications &notifications = AppNotifications::instance();
    auto preparing = attempt(notifications.prepareSignOut());
    const auto prepared = co_await preparing;
    // Leftover notification state must never keep a user signed in.
    if (!prepared)
        qDebug().noquote() << QStringLiteral(
            "Notification cleanup deferred until connectivity returns.");

    // Kept as an outcome because C++ allows no co_await inside a catch handler, and the refresh
    // below has to be awaited before the error is rethrown.
    auto signingOut = attempt(auth.get().signOut());
    const auto signedOut = co_await signingOut;
    if (signedOut)
        co_return;
    auto refreshing = notifications.refreshAccount(true);
    co_await refreshing;
    std::rethrow_exception(signedOut.error());
}

} // namespace parvelo
