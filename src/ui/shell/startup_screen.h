#pragma once

#include <QWidget>

#include <QCoroTask>

#include <functional>

class QStackedLayout;

namespace parvelo {

class AppStartup;

/// The application's first page: waits for the core initialisation, offers a retry when it
/// fails, and then gives its place to the page that its builder makes.
class StartupScreen final : public QWidget
{
    Q_OBJECT

public:
    /// Makes the page shown once the start-up has succeeded; the screen takes ownership.
    using PageBuilder = std::function<QWidget *()>;

    /// `startup` must outlive the screen.
    StartupScreen(AppStartup &startup, PageBuilder readyPage, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isReady() const { return _ready; }

private:
    QCoro::Task<> _initialize();
    void _showState();

    AppStartup &_startup;
    PageBuilder _readyPage;
    QStackedLayout *_stack = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_failureView = nullptr;
    bool _loading = true;
    bool _ready = false;
};

} // namespace parvelo
