#pragma once

#include "models/business/visitor_reminder_alert_policy.h"
#include "ui/widgets/screen_guard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace parvelo {

class AppNotifications;
class Clock;
class ScreenOpener;

/// The owner's alert for due visitor reminders on the business home: a persistent snack bar
/// "कार्य का रिमाइंडर: लंबित फॉलो-अप देखें।" whose action "देखें" opens the overdue cases. It lives
/// as long as the home it belongs to.
class VisitorReminderAlert final : public QObject
{
    Q_OBJECT

public:
    /// The text of the alert and of its action.
    static inline const QString text = QStringLiteral("कार्य का रिमाइंडर: लंबित फॉलो-अप देखें।");
    static inline const QString actionLabel = QStringLiteral("देखें");

    /// For the business home page `home`, which owns the alert; the uid signed in now is the
    /// one the home was made for. `screens` gives the cases' page; it and `clock` must outlive
    /// the alert.
    VisitorReminderAlert(QWidget *home, const ScreenOpener &screens, CurrentUid currentUid,
                         const Clock &clock);

    /// Shows the alert when the home is still open, its user is still the allowed owner of
    /// a visitor-workflow business and no alert was shown in the last 30 seconds.
    void show();

    /// Runs show() for every reminder signal of the home's own business.
    void listen(AppNotifications &notifications);

private:
    void _openCases(const QString &businessId);

    QPointer<QWidget> _home;
    const ScreenOpener &_screens;
    CurrentUid _currentUid;
    std::optional<QString> _capturedUid;
    VisitorReminderAlertPolicy _policy;
};

} // namespace parvelo
