/*
 * Combines the application's state with show, hide and state events of the page and its window,
 * and calls `_gone` when one of them says the page went out of sight. The window is looked up
 * again at each show of the page, so a page moved to another window is followed there.
 */
#include "ui/widgets/window/out_of_sight_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace parvelo {

OutOfSightWatch::OutOfSightWatch(QWidget *page, std::function<void()> gone)
    : QObject(page)
    , _page(page)
    , _gone(std::move(gone))
{
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                        _gone();
                });
    }
    _page->installEventFilter(this);
    // A page already visible has had its show event, so its window is picked up here.
    if (_page->isVisible())
        _followWindow();
}

OutOfSightWatch::~OutOfSightWatch()
{
    // Null when the window was destroyed first.
    if (_window)
        _window->removeEventFilter(this);
}

bool OutOfSightWatch::inSight() const
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
        return false;
    // Before the page has first been shown no window is known, and the application's state alone
    // decides.
    return !_window || (_window->isVisible() && !_window->isMinimized());
}

void OutOfSightWatch::_followWindow()
{
    QWidget *shownIn = _page->window();
    if (shownIn == _window)
        return;
    // Otherwise hiding the former window would still reach this filter.
    if (_window)
        _window->removeEventFilter(this);
    _window = shownIn;
    _window->installEventFilter(this);
}

bool OutOfSightWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _page && event->type() == QEvent::Show)
        _followWindow();
    else if (watched == _window
             && (event->type() == QEvent::Hide
                 || (event->type() == QEvent::WindowStateChange && _window->isMinimized())))
        _gone();
    // The base class returns false, so the events watched here still reach their widgets.
    return QObject::eventFilter(watched, event);
}

} // namespace parvelo
