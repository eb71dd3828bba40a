/*
 * Runs the start-up and switches a stack between a loading view, a failure view and the finished
 * page. The constructor and the "Try again" button both start _initialize(), which records the
 * outcome in _ready and _loading. _showState() then turns these two flags into the visible view,
 * and on success swaps in the ready page for good.
 */
#include "ui/shell/startup_screen.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "services/shell/app_startup.h"
#include "ui/theme/icons.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace parvelo {

namespace {

constexpr int iconSize = 88;

QWidget *centredPage(const QString &objectName, QWidget *content)
{
    QWidget *page = centredScrollPage(content);
    page->setObjectName(objectName);
    return page;
}

QWidget *loadingView()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(16);

    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("startupIcon"));
    icon->setPixmap(appPicture(iconSize));
    icon->setFixedSize(iconSize, iconSize);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    QProgressBar *progress = busyIndicator();
    progress->setObjectName(QStringLiteral("startupProgress"));
    layout->addWidget(progress, 0, Qt::AlignHCenter);

    auto *text = new QLabel(QStringLiteral("Starting Parvelo…"));
    text->setObjectName(QStringLiteral("startupMessage"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);

    return centredPage(QStringLiteral("startupLoadingView"), content);
}

} // namespace

StartupScreen::StartupScreen(AppStartup &startup, PageBuilder readyPage, QWidget *parent)
    : QWidget(parent)
    , _startup(startup)
    , _readyPage(std::move(readyPage))
    , _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("startupScreen"));

    _loadingView = loadingView();
    _stack->addWidget(_loadingView);

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Unable to start Parvelo"));
    title->setObjectName(QStringLiteral("startupFailureTitle"));
    setTitleFont(*title, 1.4);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *text = new QLabel(QStringLiteral("Check your connection and try again. If this "
                                           "continues, restart the app or contact support."));
    text->setObjectName(QStringLiteral("startupFailureMessage"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto *tryAgain = new QPushButton(QStringLiteral("Try again"));
    tryAgain->setObjectName(QStringLiteral("startupTryAgainButton"));
    layout->addWidget(tryAgain, 0, Qt::AlignHCenter);
    connect(tryAgain, &QPushButton::clicked, this, [this] {
        // _loading is true from construction, so the first attempt counts as running too. A press
        // during an attempt or after success does nothing.
        if (_loading || _ready)
            return;
        // The flag and the loading view are set before the attempt starts. A QCoro task runs at
        // once up to its first wait, so an attempt that ends immediately still has the last word
        // on the view.
        _loading = true;
        _showState();
        detach(_initialize());
    });
    _failureView = centredPage(QStringLiteral("startupFailureView"), content);
    _stack->addWidget(_failureView);

    _showState();
    detach(_initialize());
}

QCoro::Task<> StartupScreen::_initialize()
{
    QPointer<StartupScreen> guard(this);
    // Every failure, the time limit included, leads to the same retry page.
    auto initializing = attempt(_startup.initialize());
    const auto succeeded = co_await initializing;
    // The screen may have been deleted during the wait; its members are out of reach then.
    if (!guard)
        co_return;
    // _loading stays true on success. That does not show, because _showState() tests _ready first.
    // On failure it drops to false, which brings up the failure view and lets "Try again" work.
    if (succeeded)
        _ready = true;
    else
        _loading = false;
    _showState();
}

void StartupScreen::_showState()
{
    if (_ready) {
        // A null loading view marks the swap as done, so _readyPage() runs once even if this is
        // called again.
        if (!_loadingView)
            return;
        // The ready page replaces this screen's own views for the rest of the run.
        QWidget *page = _readyPage();
        _stack->addWidget(page);
        _stack->setCurrentWidget(page);
        // removeWidget() takes a view out of the layout but leaves it a child of the screen, so it
        // must still be deleted.
        _stack->removeWidget(_loadingView);
        _stack->removeWidget(_failureView);
        // Deletion waits for the event loop, since this may run inside the click of the failure
        // view's own button.
        _loadingView->deleteLater();
        _failureView->deleteLater();
        _loadingView = nullptr;
        _failureView = nullptr;
        return;
    }
    // Both views still exist here: they are cleared only when _ready is set, and _ready is not
    // reset.
    _stack->setCurrentWidget(_loading ? _loadingView : _failureView);
}

} // namespace parvelo
