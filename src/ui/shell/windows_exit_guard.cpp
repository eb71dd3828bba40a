#include "ui/shell/windows_exit_guard.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "ui/widgets/busy_bar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <chrono>

namespace parvelo {

namespace {

/// Lets the event loop run once, so that a painted frame reaches the screen.
QCoro::Task<> yieldToEventLoop()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

WindowsExitGuard::WindowsExitGuard(bool enabled, CloseOperation close, QWidget *application,
                                   QWidget *parent)
    : QWidget(parent)
    , _enabled(enabled)
    , _close(std::move(close))
    , _stack(new QStackedLayout(this))
    , _closingPage(new QWidget)
    , _closingProgress(new BusyBar)
    , _closingMessage(new QLabel(QStringLiteral("Closing Parvelo…")))
    , _retryButton(new QPushButton(QStringLiteral("Retry close")))
{
    setObjectName(QStringLiteral("windowsExitGuard"));

    auto *running = new QWidget;
    running->setObjectName(QStringLiteral("windows-running-app"));
    auto *runningLayout = new QVBoxLayout(running);
    runningLayout->setContentsMargins(0, 0, 0, 0);
    runningLayout->addWidget(application);
    _application = running;
    _stack->addWidget(running);

    _closingPage->setObjectName(QStringLiteral("windowsClosingPage"));
    auto *layout = new QVBoxLayout(_closingPage);
    layout->addStretch();
    _closingProgress->setObjectName(QStringLiteral("windowsClosingProgress"));
    _closingProgress->setFixedWidth(200);
    layout->addWidget(_closingProgress, 0, Qt::AlignHCenter);
    _closingMessage->setObjectName(QStringLiteral("windowsClosingMessage"));
    _closingMessage->setAlignment(Qt::AlignCenter);
    _closingMessage->setWordWrap(true);
    layout->addWidget(_closingMessage);
    _retryButton->setObjectName(QStringLiteral("windowsRetryCloseButton"));
    layout->addWidget(_retryButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    _stack->addWidget(_closingPage);
    _stack->setCurrentWidget(running);

    // A new close request of the window starts the next attempt through the same listener.
    connect(_retryButton, &QPushButton::clicked, this, [this] {
        if (_listenedWindow)
            _listenedWindow->close();
    });

    _updateListener();
}

void WindowsExitGuard::setExitGuardEnabled(bool enabled)
{
    _enabled = enabled;
    _updateListener();
}

bool WindowsExitGuard::event(QEvent *event)
{
    // The window that receives close requests changes when the guard is reparented.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _updateListener();
    return QWidget::event(event);
}

void WindowsExitGuard::_updateListener()
{
    QWidget *const target = _enabled ? window() : nullptr;
    if (_listenedWindow == target)
        return;
    if (_listenedWindow)
        _listenedWindow->removeEventFilter(this);
    _listenedWindow = target;
    if (_listenedWindow)
        _listenedWindow->installEventFilter(this);
}

bool WindowsExitGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _listenedWindow || event->type() != QEvent::Close || !_enabled || _exitApproved)
        return QWidget::eventFilter(watched, event);

    // Refused now, answered when the close has finished; a request while one is pending
    // shares its answer.
    event->ignore();
    if (!_exitPending) {
        _exitPending = true;
        detach(_closeAttempt());
    }
    return true;
}

QCoro::Task<> WindowsExitGuard::_closeAttempt()
{
    QPointer<WindowsExitGuard> guard(this);
    _closing = true;
    _failed = false;
    _showClosing();

    // The closing page must be on screen before the database work can keep the loop busy.
    if (_closingPage->isVisible())
        _closingPage->repaint();
    co_await yieldToEventLoop();
    if (!guard)
        co_return;
    // Deleted only now: the close request may have come from inside the application view,
    // whose handler had to return first. Its screens, listeners and timers end before the
    // database is terminated.
    delete _retiredApplication.data();

    // Any failure keeps the window open with the retry page.
    auto closing = attempt(_close);
    const auto closed = co_await closing;
    if (!guard)
        co_return;

    _exitPending = false;
    if (!closed) {
        _failed = true;
        _showClosing();
        co_return;
    }
    _exitApproved = true;
    if (_listenedWindow)
        _listenedWindow->close();
    QCoreApplication::quit();
}

void WindowsExitGuard::_showClosing()
{
    if (_application) {
        // The running application never comes back once closing has started.
        _stack->removeWidget(_application);
        _application->hide();
        _retiredApplication = _application;
        _application = nullptr;
    }
    _stack->setCurrentWidget(_closingPage);
    _closingProgress->setVisible(!_failed);
    _closingMessage->setText(_failed
                                 ? QStringLiteral("Parvelo could not finish closing. Please retry.")
                                 : QStringLiteral("Closing Parvelo…"));
    _retryButton->setVisible(_failed);
}

} // namespace parvelo
