/*
 * Joins the token model to the delegate that paints the rows and turns mouse input on painted
 * controls into signals. The controls are not widgets, so the list finds them by running the
 * delegate's layoutRow() again for the row under the mouse. Press and release are matched through
 * one stored pair of token number and action, which the delegate also holds so it can paint the
 * pressed look. A changed context or viewport width goes to the delegate first and then schedules
 * a new layout, because both can alter row heights.
 */
#include "ui/queue/queue_token_list.h"

#include "ui/queue/queue_token_row_delegate.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace parvelo {

// Model and delegate are children of the list, so Qt deletes them with it. Item sizes are not
// uniform because wrapped controls and details make rows differ in height.
QueueTokenList::QueueTokenList(QWidget *parent)
    : FullHeightList(parent)
    , _rows(new QueueTokenRows(this))
    , _delegate(new QueueTokenRowDelegate(this))
{
    setObjectName(QStringLiteral("queueTokenList"));
    setModel(_rows);
    setItemDelegate(_delegate);
    setUniformItemSizes(false);
}

void QueueTokenList::setTokens(const std::vector<TokenDocument> &tokens)
{
    _rows->setTokens(tokens);
}

void QueueTokenList::setContext(const QueueRowContext &context)
{
    if (_delegate->context() == context)
        return;
    // Has to be computed before the delegate takes the new context, since it compares the old one
    // with the new.
    const bool reshaped = QueueTokenRowDelegate::changesRowShape(_delegate->context(), context);
    _delegate->setContext(context);
    // Controls that appear or go change how the strips wrap, and so the rows' heights.
    if (reshaped)
        scheduleDelayedItemsLayout();
    viewport()->update();
}

// Finds the control at a viewport position. Disabled controls are returned as well, so a tooltip
// can still name them; callers that act on a hit check `enabled` themselves.
std::optional<QueueTokenList::Hit> QueueTokenList::_hitAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    QRect rect = visualRect(index);
    // paint() lays the row out at this same width. The control strip is aligned to the right edge,
    // so another width would shift the hit areas away from what is drawn.
    rect.setWidth(_delegate->rowWidth());
    const auto layout = _delegate->layoutRow(rect, _rows->tokenAt(index.row()), font());
    for (const auto &control : layout.controls) {
        if (control.rect.contains(position))
            return Hit {_rows->numberAt(index.row()), control.action, control.enabled};
    }
    return std::nullopt;
}

// The inverse of _hitAt(): from a token number and action to the rectangle, by way of the same
// layout.
QRect QueueTokenList::actionRect(qint64 tokenNumber, QueueRowAction action) const
{
    const int row = _rows->rowOf(tokenNumber);
    if (row < 0)
        return {};
    QRect rect = visualRect(_rows->index(row));
    rect.setWidth(_delegate->rowWidth());
    const auto layout = _delegate->layoutRow(rect, _rows->tokenAt(row), font());
    for (const auto &control : layout.controls) {
        if (control.action == action)
            return control.rect;
    }
    return {};
}

// Asks the delegate's control table directly, with no geometry involved. A control that is not
// shown gives the same answer as a disabled one.
bool QueueTokenList::actionEnabled(qint64 tokenNumber, QueueRowAction action) const
{
    const int row = _rows->rowOf(tokenNumber);
    if (row < 0)
        return false;
    for (const auto &[shown, enabled] : _delegate->controls(_rows->tokenAt(row))) {
        if (shown == action)
            return enabled;
    }
    return false;
}

// The one place that writes `_pressed`, so list and delegate agree; an unchanged value costs no
// repaint.
void QueueTokenList::_setPressed(std::optional<std::pair<qint64, QueueRowAction>> pressed)
{
    if (_pressed == pressed)
        return;
    _pressed = pressed;
    _delegate->setPressed(pressed);
    viewport()->update();
}

void QueueTokenList::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    const std::optional<Hit> hit = _hitAt(event->position().toPoint());
    // A press with another button, on empty space or on a disabled control clears whatever was
    // held before.
    if (event->button() == Qt::LeftButton && hit && hit->enabled)
        _setPressed(std::make_pair(hit->number, hit->action));
    else
        _setPressed(std::nullopt);
}

void QueueTokenList::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const std::optional<Hit> hit = _hitAt(event->position().toPoint());
    viewport()->setCursor(hit && hit->enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void QueueTokenList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    // Copied before the next line clears the member. Clearing first also means that a slot of
    // actionTriggered() runs with nothing pressed any more.
    const auto pressed = _pressed;
    _setPressed(std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    // A control counts as pressed only when the button comes up over it, still enabled: a
    // snapshot between press and release may have disabled or moved it.
    const std::optional<Hit> hit = _hitAt(event->position().toPoint());
    if (hit && hit->enabled && hit->number == pressed->first && hit->action == pressed->second)
        Q_EMIT actionTriggered(hit->number, hit->action);
}

void QueueTokenList::keyPressEvent(QKeyEvent *event)
{
    // The row's controls are reached with the mouse; Enter on a row must not start anything.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event also keeps the key from going on to the parent widget.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

bool QueueTokenList::viewportEvent(QEvent *event)
{
    // Tooltips belong to the painted controls, not to the whole row, so the event is answered here
    // and the base class does not see it. Moving off a control hides the text.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const std::optional<Hit> hit = _hitAt(help->pos()))
            QToolTip::showText(help->globalPos(), QueueTokenRowDelegate::toolTip(hit->action),
                               viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

void QueueTokenList::resizeEvent(QResizeEvent *event)
{
    const int width = viewport()->width();
    // Row height depends on width, as the control strip and the details wrap. A resize that
    // changes the height alone needs no new layout.
    if (width != _delegate->rowWidth()) {
        _delegate->setRowWidth(width);
        scheduleDelayedItemsLayout();
    }
    QListView::resizeEvent(event);
}

} // namespace parvelo
