/*
 * Swaps the page in a stacked layout when the state's name changes; `build` is not called while
 * the same state stays shown.
 */
#include "ui/widgets/stacked_pages.h"

#include "ui/widgets/page_parts.h"

#include <QStackedLayout>
#include <QWidget>

namespace parvelo {

StackedPages::StackedPages(QWidget &host)
    : _stack(new QStackedLayout(&host))
{
    _stack->setContentsMargins(0, 0, 0, 0);
}

bool StackedPages::show(const QString &state, const std::function<QWidget *()> &build)
{
    // Testing `_page` as well lets the first call build even for an empty `state`, which equals
    // the initial `_state`.
    if (_page && state == _state)
        return false;
    QWidget *page = build();
    QWidget *old = _page;
    _state = state;
    _page = page;
    replaceStackedPage(*_stack, old, page);
    return true;
}

} // namespace parvelo
