#pragma once

#include "platform/async/completion.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <any>
#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

namespace parvelo {

/// A stack of pages of which only the top one is shown.
///
/// The navigator owns its pages: a page that leaves the stack (popped, replaced, cleared, or
/// with the navigator itself) is disposed with deleteLater(). A navigator is itself a widget,
/// so it can sit inside a page of another navigator; Navigator::of() finds the nearest one.
class Navigator final : public QWidget
{
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    /// The nearest navigator that holds `widget`, or null.
    static Navigator *of(const QWidget *widget);
    /// Pushes `page` on the nearest navigator that holds `from` and gives it the focus; with no
    /// such navigator the page is deleted. A null page does nothing.
    static void pushFrom(const QWidget *from, QWidget *page);
    /// Whether every page that holds `widget`, up to `upTo` (the whole way when null), is still
    /// on its navigator: a page that left its navigator lives on until its deferred deletion.
    static bool isStillOnNavigators(const QWidget *widget, const QWidget *upTo = nullptr);

    /// Puts `page` on top and shows it; the navigator takes ownership.
    void push(QWidget *page);
    /// Like push(); the task gives the value passed to pop() for this page, or none when the
    /// page leaves the stack any other way or the value is not a `Result`.
    template<typename Result>
    QCoro::Task<std::optional<Result>> pushForResult(QWidget *page);

    /// Disposes the top page and shows the one below, handing `result` to a pushForResult()
    /// waiter. The first page stays: returns false and does nothing when it is the only one.
    bool pop(std::any result = {});
    /// The user's way back (the Back key, a page bar's "←"): pops the top page unless it
    /// refuses. The page is first sent a QCloseEvent and stays when it ignores it, so a page
    /// that must not be left now (busy, or with a question to ask first) says so in its
    /// closeEvent(). The owner's own pop() and the rest are never refused. False when nothing
    /// was popped.
    bool requestPop();
    /// Disposes pages from the top until `page` is on top; false when `page` is not on the stack.
    bool popUntil(const QWidget *page);
    /// Puts `page` in place of the top page, or pushes it when the stack is empty.
    void replace(QWidget *page);
    /// Disposes every page and starts again from `page` alone.
    void replaceAll(QWidget *page);
    /// Disposes every page.
    void clear();

    QWidget *currentPage() const;
    /// Whether `page` is on the stack, shown or covered by pages above it.
    bool contains(const QWidget *page) const;
    int depth() const { return int(_entries.size()); }

    /// Makes the Back key pop this navigator (as requestPop()) while the focus is inside `owner`.
    /// With such navigators nested, the innermost one around the focus that can pop takes the
    /// key, also when its top page refuses to go.
    void popOnBackKey(QWidget *owner);

private:
    struct Entry
    {
        QWidget *page = nullptr;
        QMetaObject::Connection destroyedConnection;
        std::function<void(std::any)> onRemoved;
    };

    void pushEntry(QWidget *page, std::function<void(std::any)> onRemoved);
    void dispose(Entry entry, std::any result);
    void pageDestroyed(QObject *page);
    void showTop();

    QStackedLayout *_layout;
    std::vector<Entry> _entries;
    bool _popsOnBackKey = false;
};

namespace detail {
template<typename Result>
QCoro::Task<std::optional<Result>> awaitPageResult(Completion<std::any> removed)
{
    std::optional<std::any> result = co_await removed;
    if (!result)
        co_return std::nullopt;
    if (Result *value = std::any_cast<Result>(&*result))
        co_return std::move(*value);
    co_return std::nullopt;
}
} // namespace detail

template<typename Result>
QCoro::Task<std::optional<Result>> Navigator::pushForResult(QWidget *page)
{
    // Not a member coroutine: the navigator may be gone by the time the page leaves.
    Completion<std::any> removed;
    pushEntry(page, [removed](std::any result) mutable { removed.complete(std::move(result)); });
    return detail::awaitPageResult<Result>(removed);
}

} // namespace parvelo
