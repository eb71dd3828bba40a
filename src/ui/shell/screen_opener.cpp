/*
 * Registry that modules fill through add() and that other features use to build pages, open
 * screens and look up token actions. page() just builds, while open() runs the key's entry if it
 * has one and otherwise pushes the built page on the navigator around the caller.
 */
#include "ui/shell/screen_opener.h"

#include "platform/errors.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Looks for the navigator before building, so no page is made that nobody would own.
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

ScreenOpener::PageBuilder ScreenOpener::unbuiltScreen()
{
    // The name comes from the request, so one builder can serve many keys.
    return [](const PageRequest &request) {
        return unbuiltPage(pageName(request.page), request.scope.embedded);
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

void ScreenOpener::add(PageKey page, PageBuilder build)
{
    // emplace() leaves an existing registration in place and reports false, so a duplicate throws
    // without replacing the first builder.
    if (!build || !_pages.emplace(page, std::move(build)).second)
        throw StateError(u"The page of %1 is registered twice or empty."_s.arg(pageName(page)));
}

void ScreenOpener::add(PageKey page, PageBuilder build, Entry entry)
{
    if (!entry)
        throw StateError(u"The entry of %1 is empty."_s.arg(pageName(page)));
    // Runs after the entry check and before the entry is stored: a bad or duplicate registration
    // throws here, so _entries holds no key that _pages lacks.
    add(page, std::move(build));
    _entries.emplace(page, std::move(entry));
}

void ScreenOpener::add(TokenAction action, TokenActionHandler handler)
{
    if (!handler.run || !_tokenActions.emplace(action, std::move(handler)).second)
        throw StateError(
            u"The token action %1 is registered twice or empty."_s.arg(tokenActionName(action)));
}

bool ScreenOpener::has(PageKey page) const
{
    return _pages.contains(page);
}

bool ScreenOpener::has(TokenAction action) const
{
    return _tokenActions.contains(action);
}

const TokenActionHandler *ScreenOpener::tokenAction(TokenAction action) const
{
    const auto found = _tokenActions.find(action);
    // Points into the map. Later add() calls do not move the elements of a std::map, so the
    // pointer holds as long as the opener.
    return found == _tokenActions.end() ? nullptr : &found->second;
}

QWidget *ScreenOpener::page(const PageRequest &request) const
{
    const auto found = _pages.find(request.page);
    return found == _pages.end() ? nullptr : found->second(request);
}

QWidget *ScreenOpener::open(QWidget *from, const PageRequest &request) const
{
    if (const auto entry = _entries.find(request.page); entry != _entries.end()) {
        entry->second(from, request);
        return nullptr;
    }
    // Capturing the request by reference works because pushed() calls the builder before it
    // returns.
    return pushed(from, [this, &request] { return page(request); });
}

} // namespace parvelo
