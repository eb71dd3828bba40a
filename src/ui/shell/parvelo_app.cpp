/*
 * Sets the window's title, icon and locale, and nests the start screen in the exit guard, which
 * fills the window.
 */
#include "ui/shell/parvelo_app.h"

#include <QIcon>
#include <QLocale>
#include <QVBoxLayout>

namespace parvelo {

ParveloApp::ParveloApp(StartupScreen::PageBuilder homePage, AppStartup &startup,
                       WindowsExitGuard::CloseOperation close, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("parveloApp"));
    setWindowTitle(QStringLiteral("Parvelo"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/app_icon.png")));
    // The toolkit's own texts (context menus, pickers) stay in US English.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    // The start screen begins the initialisation in its own constructor, so start-up is under way
    // before the guard exists.
    auto *startupScreen = new StartupScreen(startup, std::move(homePage));
    auto *guard = new WindowsExitGuard(true, std::move(close), startupScreen);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);
}

} // namespace parvelo
