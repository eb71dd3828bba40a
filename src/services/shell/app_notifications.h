#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <set>

namespace parvelo {

/// Remembers which visitor reminders a business has already been shown.
class VisitorReminderGate final
{
public:
    int limit() const { return _limit; }
    const std::set<QString> &keys() const { return _keys; }
    const std::optional<QString> &businessId() const { return _businessId; }

    /// Forgets every key and the business.
    void reset();

private:
    int _limit = 100;
    std::set<QString> _keys;
    std::optional<QString> _businessId;
};

/// The process-wide notification state. The desktop program registers no push
/// notifications: this holds only what sign-out must clear and the visitor-reminder signals.
class AppNotifications final : public QObject
{
    Q_OBJECT

public:
    /// Made at the first use, kept to the end of the process.
    static AppNotifications &instance();

    /// Clears the notification state of the signed-in account.
    QCoro::Task<> prepareSignOut();
    /// Called after a failed sign-out; there is no account state to restore on the desktop.
    QCoro::Task<> refreshAccount(bool recoverSignOut = false);

    VisitorReminderGate &reminderGate() { return _reminderGate; }

Q_SIGNALS:
    /// A business id whose visitor reminders are due; a listener receives only the signals
    /// sent after it connected.
    void visitorReminders(const QString &businessId);

private:
    AppNotifications() = default;

    VisitorReminderGate _reminderGate;
};

} // namespace parvelo
