/*
 * Keeps a stack of pages of which the last is the visible one. Pages enter through pushEntry and
 * normally leave through dispose, which deletes them later and tells whoever waits for the result.
 * The removing methods first bring `_entries` to its final state and show the new top, if there is
 * one, and then dispose, so a callback that asks or changes the navigator meets a consistent
 * stack. A page deleted from outside is dropped by pageDestroyed instead.
 */
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedLayout>

#include <algorithm>

namespace parvelo {

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
    , _layout(new QStackedLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator()
{
    // The pages die with this widget; their waiters learn it now, before the members go.
    std::vector<Entry> entries = std::exchange(_entries, {});
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // The base destructor deletes the pages after `_entries` is gone; a connection left
        // standing would call pageDestroyed on a dead member.
        disconnect(it->destroyedConnection);
        if (it->onRemoved)
            it->onRemoved({});
    }
}

// The search starts at the parent, so passing a navigator gives the one around it. popOnBackKey
// uses this to step outwards.
Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *ancestor = widget ? widget->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(ancestor))
            return navigator;
    }
    return nullptr;
}

// A removed page keeps its parent until its deferred deletion, so parentage alone proves nothing;
// each page on the way up must also be in its navigator's stack. Covered pages count as present,
// and `upTo` itself is not checked.
bool Navigator::isStillOnNavigators(const QWidget *widget, const QWidget *upTo)
{
    for (const QWidget *ancestor = widget; ancestor && ancestor != upTo;
         ancestor = ancestor->parentWidget()) {
        if (auto *navigator = qobject_cast<const Navigator *>(ancestor->parentWidget());
            navigator && !navigator->contains(ancestor))
            return false;
    }
    return true;
}

// Takes over the page: with no navigator around `from` it is deleted, so the caller must not use
// it afterwards.
void Navigator::pushFrom(const QWidget *from, QWidget *page)
{
    if (!page)
        return;
    Navigator *navigator = of(from);
    if (!navigator) {
        delete page;
        return;
    }
    navigator->push(page);
    page->setFocus(Qt::OtherFocusReason);
}

void Navigator::push(QWidget *page)
{
    pushEntry(page, {});
}

// The last page cannot be popped: at depth 1 this returns false and the result is dropped. The
// page is not asked; requestPop does that.
bool Navigator::pop(std::any result)
{
    if (_entries.size() < 2)
        return false;
    Entry top = std::move(_entries.back());
    _entries.pop_back();
    showTop();
    dispose(std::move(top), std::move(result));
    return true;
}

bool Navigator::requestPop()
{
    if (_entries.size() < 2)
        return false;
    // The event only asks: it starts out accepted, and a page that wants to stay ignores it.
    QCloseEvent leaving;
    QCoreApplication::sendEvent(_entries.back().page, &leaving);
    // The page may have been taken off meanwhile (it answered by leaving by itself).
    if (!leaving.isAccepted() || _entries.size() < 2)
        return false;
    return pop();
}

void Navigator::popOnBackKey(QWidget *owner)
{
    _popsOnBackKey = true;
    auto *back = new QShortcut(QKeySequence::Back, owner);
    back->setContext(Qt::WidgetWithChildrenShortcut);
    // Scopes nest (a business gate inside a role's route), so Back matches several of these
    // shortcuts at once and Qt calls it ambiguous; whichever gets it hands it to the
    // innermost navigator around the focus that takes the key and can pop. A page that
    // refuses keeps the key: the navigators around it must not go back in its place.
    const auto popInnermost = [] {
        for (Navigator *nearest = Navigator::of(QApplication::focusWidget()); nearest;
             nearest = Navigator::of(nearest)) {
            // With an inner navigator at depth 1 inside an outer one at depth 3, the inner is
            // passed over and the outer goes back to 2.
            if (nearest->_popsOnBackKey && nearest->depth() > 1) {
                nearest->requestPop();
                return;
            }
        }
    };
    connect(back, &QShortcut::activated, this, popInnermost);
    connect(back, &QShortcut::activatedAmbiguously, this, popInnermost);
}

// On A, B, C, D, going back to B removes D and then C, each told with an empty result. If B is
// already on top nothing is removed and the answer is still true.
bool Navigator::popUntil(const QWidget *page)
{
    const auto found = std::find_if(_entries.begin(), _entries.end(),
                                    [page](const Entry &entry) { return entry.page == page; });
    if (found == _entries.end())
        return false;
    std::vector<Entry> removed(std::make_move_iterator(found + 1),
                               std::make_move_iterator(_entries.end()));
    _entries.erase(found + 1, _entries.end());
    showTop();
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        dispose(std::move(*it), {});
    return true;
}

// Unlike pop, this works at depth 1, since the new page is in place before the old one is
// disposed.
void Navigator::replace(QWidget *page)
{
    if (_entries.empty()) {
        push(page);
        return;
    }
    Entry old = std::move(_entries.back());
    _entries.pop_back();
    pushEntry(page, {});
    dispose(std::move(old), {});
}

void Navigator::replaceAll(QWidget *page)
{
    std::vector<Entry> removed = std::exchange(_entries, {});
    pushEntry(page, {});
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        dispose(std::move(*it), {});
}

void Navigator::clear()
{
    std::vector<Entry> removed = std::exchange(_entries, {});
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        dispose(std::move(*it), {});
}

QWidget *Navigator::currentPage() const
{
    return _entries.empty() ? nullptr : _entries.back().page;
}

bool Navigator::contains(const QWidget *page) const
{
    return std::any_of(_entries.begin(), _entries.end(),
                       [page](const Entry &entry) { return entry.page == page; });
}

void Navigator::pushEntry(QWidget *page, std::function<void(std::any)> onRemoved)
{
    Q_ASSERT(page);
    Q_ASSERT(std::none_of(_entries.begin(), _entries.end(),
                          [page](const Entry &entry) { return entry.page == page; }));
    Entry entry;
    entry.page = page;
    entry.onRemoved = std::move(onRemoved);
    _layout->addWidget(page);
    // A page deleted by someone else must not stay on the stack as a dangling pointer.
    entry.destroyedConnection = connect(page, &QObject::destroyed, this, &Navigator::pageDestroyed);
    _entries.push_back(std::move(entry));
    showTop();
}

// The entry must already be off `_entries`. Deletion is deferred because the call may come from
// the page's own handler, and the callback runs last because it may change the stack again.
void Navigator::dispose(Entry entry, std::any result)
{
    disconnect(entry.destroyedConnection);
    _layout->removeWidget(entry.page);
    entry.page->hide();
    entry.page->deleteLater();
    if (entry.onRemoved)
        entry.onRemoved(std::move(result));
}

// The page is already being destroyed, so its address is compared and dispose, which would hide
// it, is not used.
void Navigator::pageDestroyed(QObject *page)
{
    const auto found = std::find_if(_entries.begin(), _entries.end(),
                                    [page](const Entry &entry) { return entry.page == page; });
    if (found == _entries.end())
        return;
    // Worked out before the erase, which invalidates `found`. Losing a covered page leaves the
    // visible one as it is.
    const bool wasTop = found + 1 == _entries.end();
    Entry entry = std::move(*found);
    _entries.erase(found);
    if (wasTop)
        showTop();
    if (entry.onRemoved)
        entry.onRemoved({});
}

void Navigator::showTop()
{
    if (!_entries.empty())
        _layout->setCurrentWidget(_entries.back().page);
}

} // namespace parvelo
