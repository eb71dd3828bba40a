#include "ui/shell/screen_opener.h"

#include "platform/errors.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

template<typename Key, typename Builder>
void addOnce(std::map<Key, Builder> &builders, Key key, Builder build, const QString &name)
{
    if (!build || !builders.emplace(key, std::move(build)).second)
        throw StateError(u"The page of %1 is registered twice or empty."_s.arg(name));
}

template<typename Key, typename Builder, typename Request>
QWidget *built(const std::map<Key, Builder> &builders, Key key, const Request &request)
{
    const auto found = builders.find(key);
    return found == builders.end() ? nullptr : found->second(request);
}

QWidget *pushed(QWidget *from, const std::function<QWidget *()> &build)
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator)
        return nullptr;
    QWidget *page = build();
    if (!page)
        return nullptr;
    navigator->push(page);
    page->setFocus(Qt::OtherFocusReason);
    return page;
}

} // namespace

ScreenOpener::DashboardPageBuilder ScreenOpener::unbuiltScreen()
{
    return [](const DashboardScreenRequest &request) {
        return unbuiltPage(dashboardScreenName(request.screen), request.embedded);
    };
}

ScreenOpener::ConsolePageBuilder ScreenOpener::unbuiltConsolePage()
{
    return [](const ConsolePageRequest &request) {
        return unbuiltPage(consolePageName(request.page), request.embedded);
    };
}

UnbuiltScreenPage *ScreenOpener::unbuiltPage(const QString &name, bool embedded)
{
    auto *page = new UnbuiltScreenPage(name);
    // Its Back would pop the page it sits in.
    if (embedded)
        page->hideBackButton();
    return page;
}

void ScreenOpener::add(DashboardScreen screen, DashboardPageBuilder build)
{
    addOnce(_screens, screen, std::move(build), dashboardScreenName(screen));
}

void ScreenOpener::add(ConsolePage page, ConsolePageBuilder build)
{
    addOnce(_consolePages, page, std::move(build), consolePageName(page));
}

void ScreenOpener::add(TokenAction action, TokenActionHandler handler)
{
    if (!handler.run || !_tokenActions.emplace(action, std::move(handler)).second)
        throw StateError(
            u"The token action %1 is registered twice or empty."_s.arg(tokenActionName(action)));
}

bool ScreenOpener::has(DashboardScreen screen) const
{
    return _screens.contains(screen);
}

bool ScreenOpener::has(ConsolePage page) const
{
    return _consolePages.contains(page);
}

bool ScreenOpener::has(TokenAction action) const
{
    return _tokenActions.contains(action);
}

const TokenActionHandler *ScreenOpener::tokenAction(TokenAction action) const
{
    const auto found = _tokenActions.find(action);
    return found == _tokenActions.end() ? nullptr : &found->second;
}

QWidget *ScreenOpener::page(const DashboardScreenRequest &request) const
{
    return built(_screens, request.screen, request);
}

QWidget *ScreenOpener::page(const ConsolePageRequest &request) const
{
    return built(_consolePages, request.page, request);
}

QWidget *ScreenOpener::open(QWidget *from, const DashboardScreenRequest &request) const
{
    return pushed(from, [this, &request] { return page(request); });
}

QWidget *ScreenOpener::open(QWidget *from, const ConsolePageRequest &request) const
{
    return pushed(from, [this, &request] { return page(request); });
}

} // namespace parvelo
