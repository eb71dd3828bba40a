/*
 * Fills itself with a navigator, pushes the page from the builder as the first one, and keeps Tab
 * movement among the widgets inside.
 */
#include "ui/shell/authenticated_route_scope.h"

#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QVBoxLayout>

namespace parvelo {

AuthenticatedRouteScope::AuthenticatedRouteScope(QString routeKey,
                                                 const std::function<QWidget *()> &builder,
                                                 QWidget *parent)
    : QWidget(parent)
    , _routeKey(std::move(routeKey))
{
    setObjectName(QStringLiteral("authenticatedRouteScope"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _navigator = new Navigator;
    _navigator->setObjectName(QStringLiteral("routeNavigator"));
    layout->addWidget(_navigator);

    _navigator->popOnBackKey(this);

    _navigator->push(builder());
}

// Walks Qt's focus chain from the focused widget to the next one that accepts Tab, is enabled and
// is visible within the scope. Returning true reports the key as handled.
bool AuthenticatedRouteScope::focusNextPrevChild(bool next)
{
    QWidget *current = QApplication::focusWidget();
    if (!current || !isAncestorOf(current))
        return QWidget::focusNextPrevChild(next);
    QWidget *candidate = next ? current->nextInFocusChain() : current->previousInFocusChain();
    // The chain is a ring through the whole window. With A and B inside and C outside, Tab on B
    // reaches C, the loop ends and B keeps the focus.
    while (candidate && candidate != current && isAncestorOf(candidate)) {
        if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled()
            && candidate->isVisibleTo(this)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    }
    // The edge of the home: the focus stays where it is.
    return true;
}

} // namespace parvelo
