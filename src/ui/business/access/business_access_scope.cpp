/*
 * Finds the access controller by walking up a widget's parents and guards business writes with it.
 * requireMutation() asks the controller and then confirms that the screen is still open, reporting
 * failure by exception. checkMutation() wraps that call and turns a failure into false, with a
 * snack bar if the screen is still there to show it.
 */
#include "ui/business/access/business_access_scope.h"

#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "services/business/business_access_controller.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QPointer>

#include <optional>

namespace parvelo {

BusinessAccessScope::BusinessAccessScope(BusinessAccessController &controller, QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("businessAccessScope"));
}

BusinessAccessController &BusinessAccessScope::of(const QWidget *widget)
{
    if (BusinessAccessController *controller = find(widget))
        return *controller;
    throw StateError(QStringLiteral("Reopen the business dashboard before making changes."));
}

BusinessAccessController *BusinessAccessScope::find(const QWidget *widget)
{
    // The walk starts at the widget itself, so a scope passed in finds its own controller; null
    // gives null.
    for (const QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *scope = qobject_cast<const BusinessAccessScope *>(ancestor))
            return &scope->controller();
    }
    return nullptr;
}

bool BusinessAccessScope::isScreenOpen(const QWidget *widget)
{
    const QWidget *scope = widget;
    while (scope && !qobject_cast<const BusinessAccessScope *>(scope))
        scope = scope->parentWidget();
    // A null widget, or one outside a scope, counts as closed.
    return scope && Navigator::isStillOnNavigators(widget, scope);
}

QCoro::Task<> BusinessAccessScope::requireMutation(QWidget *widget, QString businessId,
                                                   bool ownerOnly)
{
    const QPointer<QWidget> screen(widget);
    // This runs inside the coroutine, so a StateError from of() reaches the caller when the task
    // is awaited.
    BusinessAccessController &controller = of(widget);
    auto checking = controller.requireMutation(std::move(businessId), ownerOnly);
    co_await checking;
    // The screen may have closed during the check, which leaves `screen` null or off its
    // navigator. The write is then refused even though the controller permitted it.
    if (!isScreenOpen(screen.data()))
        throw StateError(QStringLiteral("Business access changed. Reopen the screen."));
}

QCoro::Task<bool> BusinessAccessScope::checkMutation(QWidget *widget, QString businessId,
                                                     bool ownerOnly)
{
    const QPointer<QWidget> screen(widget);
    auto checking = attempt(requireMutation(widget, std::move(businessId), ownerOnly));
    const Outcome<> checked = co_await checking;
    if (checked)
        co_return true;
    if (isScreenOpen(screen.data())) {
        // Only a StateError carries text meant for the user; other failures, such as those of the
        // store, get the general connection message.
        const std::optional<StateError> refusal = failureAs<StateError>(checked.error());
        showSnackBar(screen.data(),
                     refusal ? refusal->message()
                             : QStringLiteral(
                                 "Could not verify permission. Check your connection and retry."),
                     SnackBarKind::Error);
    }
    co_return false;
}

} // namespace parvelo
