#pragma once

#include "models/business/dashboard_screens.h"
#include "models/queue/console/console_pages.h"

#include <functional>
#include <map>

class QWidget;

namespace parvelo {

class UnbuiltScreenPage;

/// The pages that one feature opens from another: each feature's module registers the pages
/// it builds, keyed by the dashboard's screens and the console's pages, and the business home
/// and the console open them through this without including the features that build them.
///
/// Made once by the program's shell before any page opens; it must outlive every page opened
/// through it.
class ScreenOpener final
{
public:
    /// Builds a new page for the request; the caller takes ownership.
    using DashboardPageBuilder = std::function<QWidget *(const DashboardScreenRequest &request)>;
    using ConsolePageBuilder = std::function<QWidget *(const ConsolePageRequest &request)>;

    /// The page of a screen that is not in this version: an UnbuiltScreenPage with the name
    /// that the list of screens gives it, without its Back when the request is embedded.
    static DashboardPageBuilder unbuiltScreen();
    static ConsolePageBuilder unbuiltConsolePage();
    /// The same page under a name of the module's own; the caller takes ownership.
    static UnbuiltScreenPage *unbuiltPage(const QString &name, bool embedded);

    ScreenOpener() = default;
    ScreenOpener(const ScreenOpener &) = delete;
    ScreenOpener &operator=(const ScreenOpener &) = delete;

    /// Registers the one page of `screen`; a second registration of a key is a mistake of the
    /// wiring and throws StateError.
    void add(DashboardScreen screen, DashboardPageBuilder build);
    void add(ConsolePage page, ConsolePageBuilder build);

    bool has(DashboardScreen screen) const;
    bool has(ConsolePage page) const;

    /// A new page for the request; null when no module registered its key.
    QWidget *page(const DashboardScreenRequest &request) const;
    QWidget *page(const ConsolePageRequest &request) const;

    /// Pushes a new page for the request on the navigator that holds `from` and gives it the
    /// focus; builds nothing without a navigator or a registered page. The page pushed, or
    /// null.
    QWidget *open(QWidget *from, const DashboardScreenRequest &request) const;
    QWidget *open(QWidget *from, const ConsolePageRequest &request) const;

private:
    std::map<DashboardScreen, DashboardPageBuilder> _screens;
    std::map<ConsolePage, ConsolePageBuilder> _consolePages;
};

} // namespace parvelo
