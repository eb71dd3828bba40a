#pragma once

#include <QFrame>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace parvelo {

class Timer;
class TimerFactory;

enum class SnackBarKind { Info, Success, Error };

/// The time a snack bar stays unless the caller gives another.
inline constexpr std::chrono::milliseconds kSnackBarDuration {4000};

/// A button on a snack bar; pressing it closes the snack bar and then calls `trigger`.
struct SnackBarAction
{
    QString label;
    std::function<void()> trigger;
    /// The snack bar ignores its duration and stays until the action is used or the user
    /// closes it with its close button.
    bool persistent = false;
};

/// Shows `text` for `duration` at the bottom of the window that holds `widget`, in place of
/// any snack bar already shown there, above any of the window's buttons it would cover (at the
/// top when the buttons leave no room below). Does nothing when `widget` is null.
void showSnackBar(QWidget *widget, const QString &text, SnackBarKind kind = SnackBarKind::Info,
                  std::chrono::milliseconds duration = kSnackBarDuration,
                  std::optional<SnackBarAction> action = std::nullopt);

/// The timers of every snack bar of the process; null restores real time. Tests set their
/// manual clock here before showing a snack bar and reset it afterwards.
void setSnackBarTimers(TimerFactory *timers);

/// The transient message shown by showSnackBar().
class SnackBar final : public QFrame
{
    Q_OBJECT

public:
    /// The snack bar shown on the window that holds `widget`, or null.
    static SnackBar *current(const QWidget *widget);

    QString text() const;
    SnackBarKind kind() const { return _kind; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend void showSnackBar(QWidget *, const QString &, SnackBarKind, std::chrono::milliseconds,
                             std::optional<SnackBarAction>);

    SnackBar(QWidget *window, const QString &text, SnackBarKind kind,
             std::optional<SnackBarAction> action);

    void start(std::chrono::milliseconds duration);
    void dismiss();
    void place();

    SnackBarKind _kind;
    QLabel *_label;
    Timer *_timer = nullptr;
    bool _dismissed = false;
};

} // namespace parvelo
