/*
 * Gives a route its own navigator, so that pages opened inside it stack up there and the Back key
 * pops that stack. The constructor does all the wiring and then pushes the page made by the
 * builder.
 */
#include "authenticated_route_scope.h"

#include "widgets/navigator.h"

#include <QKeySequence>
#include <QShortcut>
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

    auto *back = new QShortcut(QKeySequence::Back, this);
    // Back acts only while the focus is in this widget or a child of it.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] { _navigator->pop(); });

    // The builder is run once, here, and is not kept.
    _navigator->push(builder());
}

} // namespace parvelo
