#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace parvelo {

/// Holds the window open on a close request until the close operation has finished.
///
/// While closing, the application view is disposed (its screens, subscriptions and timers
/// end) and a closing page takes its place; a failed close leaves that page with a retry.
/// The close request is refused at once and answered later: no nested event loop waits.
class WindowsExitGuard final : public QWidget
{
    Q_OBJECT

public:
    using CloseOperation = std::function<QCoro::Task<>()>;

    /// Takes ownership of `application`.
    WindowsExitGuard(bool enabled, CloseOperation close, QWidget *application,
                     QWidget *parent = nullptr);

    bool isExitGuardEnabled() const { return _enabled; }
    void setExitGuardEnabled(bool enabled);

    bool isClosing() const { return _closing; }
    bool hasFailed() const { return _failed; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _updateListener();
    QCoro::Task<> _closeAttempt();
    void _showClosing();

    bool _enabled;
    CloseOperation _close;
    QStackedLayout *_stack;
    QPointer<QWidget> _application;
    QPointer<QWidget> _retiredApplication;
    QWidget *_closingPage;
    QProgressBar *_closingProgress;
    QLabel *_closingMessage;
    QPushButton *_retryButton;
    QPointer<QWidget> _listenedWindow;
    bool _exitPending = false;
    bool _exitApproved = false;
    bool _closing = false;
    bool _failed = false;
};

} // namespace parvelo
