#pragma once

#include "ui/shell/startup_screen.h"
#include "ui/shell/windows_exit_guard.h"

#include <QWidget>

namespace parvelo {

class AppStartup;

/// The main window: the start page under the exit guard.
class ParveloApp final : public QWidget
{
    Q_OBJECT

public:
    /// `homePage` builds the page shown once the start-up has succeeded; `close` shuts the
    /// cloud client down before the window may close. `startup` must outlive the window.
    ParveloApp(StartupScreen::PageBuilder homePage, AppStartup &startup,
               WindowsExitGuard::CloseOperation close, QWidget *parent = nullptr);
};

} // namespace parvelo
