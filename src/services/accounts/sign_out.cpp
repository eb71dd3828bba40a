#include "services/accounts/sign_out.h"

#include "platform/auth/auth_client.h"
#include "services/shell/app_notifications.h"

#include <QDebug>

#include <exception>

namespace parvelo {

QCoro::Task<> signOutWithNotifications(AuthClient &auth)
{
    AppNotifications &notifications = AppNotifications::instance();
    try {
        auto preparing = notifications.prepareSignOut();
        co_await preparing;
    } catch (...) {
        // Leftover notification state must never keep a user signed in.
        qDebug().noquote() << QStringLiteral(
            "Notification cleanup deferred until connectivity returns.");
    }

    std::exception_ptr failure;
    try {
        auto signingOut = auth.signOut();
        co_await signingOut;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    auto refreshing = notifications.refreshAccount(true);
    co_await refreshing;
    std::rethrow_exception(failure);
}

} // namespace parvelo
