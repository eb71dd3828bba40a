/*
 * Sign-out empties the reminder gate, so no key or business id carries over to the next account;
 * both coroutines finish without ever waiting.
 */
#include "services/shell/app_notifications.h"

namespace parvelo {

void VisitorReminderGate::reset()
{
    _keys.clear();
    _businessId.reset();
}

AppNotifications &AppNotifications::instance()
{
    static AppNotifications *notifications = new AppNotifications;
    return *notifications;
}

QCoro::Task<> AppNotifications::prepareSignOut()
{
    _reminderGate.reset();
    co_return;
}

QCoro::Task<> AppNotifications::refreshAccount(bool recoverSignOut)
{
    Q_UNUSED(recoverSignOut);
    co_return;
}

} // namespace parvelo
