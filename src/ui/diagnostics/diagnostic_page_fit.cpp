#include "ui/diagnostics/diagnostic_page_fit.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace parvelo {

namespace diagnostic_page_fit {

namespace {

/// A usual window border, counted until the window manager tells the real one.
constexpr int kBorder = 4;

} // namespace

} // namespace diagnostic_page_fit

DiagnosticPageFit::DiagnosticPageFit(QWidget *page)
    : QObject(page)
    , _page(page)
{
    page->installEventFilter(this);
}

void DiagnosticPageFit::keep(QWidget *page)
{
    if (!page || page->findChild<DiagnosticPageFit *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    (new DiagnosticPageFit(page))->fit();
}

bool DiagnosticPageFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _page) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            fit();
            break;
        case QEvent::Paint:
            // A window manager that frames the page around where it was put sends no move,
            // but the frame is known by the first paint: fit again once, after it.
            if (!_painted) {
                _painted = true;
                QMetaObject::invokeMethod(this, &DiagnosticPageFit::fit, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DiagnosticPageFit::fit()
{
    if (!_page || _fitting || !_page->isWindow())
        return;
    const QScreen *screen = _page->screen();
    if (!screen)
        return;
    _fitting = true;
    const QRect room = screen->availableGeometry();
    // The window manager tells the frame only once the page is shown; until then a usual
    // title bar and border are counted, so that the first placement already leaves room.
    const QRect frame = _page->frameGeometry();
    const QRect inner = _page->geometry();
    const bool framed = _page->isVisible() && frame != inner;
    const QMargins margins = framed
        ? QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                   frame.right() - inner.right(), frame.bottom() - inner.bottom())
        : QMargins(diagnostic_page_fit::kBorder,
                   _page->style()->pixelMetric(QStyle::PM_TitleBarHeight)
                       + diagnostic_page_fit::kBorder,
                   diagnostic_page_fit::kBorder, diagnostic_page_fit::kBorder);

    const QSize most = room.marginsRemoved(margins).size();
    const QSize size = _page->size().boundedTo(most).expandedTo(_page->minimumSize());
    if (size != _page->size())
        _page->resize(size);

    const QSize outer = size.grownBy(margins);
    // A window's position is its frame's, known or not.
    const QPoint at = frame.topLeft();
    const int x
        = std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
    const int y
        = std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at)
        _page->move(x, y);
    _fitting = false;
}

} // namespace parvelo
