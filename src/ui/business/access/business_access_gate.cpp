/*
 * Switches a stack between a waiting page and a navigator that sits inside the access scope. Each
 * accessChanged() runs _update(), which reduces the decision to a key and replaces the navigator's
 * pages only if that key is new. Pages work with the controller by reference, so the destructor
 * removes them first.
 */
#include "ui/business/access/business_access_gate.h"

#include "services/business/business_access_controller.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace parvelo {

BusinessAccessGate::BusinessAccessGate(std::unique_ptr<BusinessAccessController> controller,
                                       PageBuilder builder, BusinessAccessActions actions,
                                       QWidget *parent)
    : QWidget(parent)
    , _controller(std::move(controller))
    , _builder(std::move(builder))
    , _actions(std::move(actions))
    , _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("businessAccessGate"));
    _stack->setContentsMargins(0, 0, 0, 0);

    _waitingPage = busyPage(QStringLiteral("businessAccessWaitingPage"),
                            QStringLiteral("businessAccessProgress"));
    _stack->addWidget(_waitingPage);

    _scope = new BusinessAccessScope(*_controller);
    auto *scopeLayout = new QVBoxLayout(_scope);
    scopeLayout->setContentsMargins(0, 0, 0, 0);
    _navigator = new Navigator;
    _navigator->setObjectName(QStringLiteral("businessNavigator"));
    scopeLayout->addWidget(_navigator);
    _stack->addWidget(_scope);

    _navigator->popOnBackKey(this);

    connect(_controller.get(), &BusinessAccessController::accessChanged, this,
            &BusinessAccessGate::_update);
    // The signal reports later changes only; this call shows the state the controller has now.
    _update();
}

// Members are destroyed before the QWidget base deletes its children, so without the explicit
// delete the scope would outlive `_controller`.
BusinessAccessGate::~BusinessAccessGate()
{
    _controller->dispose();
    // The pages go before the controller that they may still use while being destroyed.
    delete _scope;
    _scope = nullptr;
    _navigator = nullptr;
}

bool BusinessAccessGate::isWaiting() const
{
    return _stack->currentWidget() == _waitingPage;
}

void BusinessAccessGate::_update()
{
    const BusinessAccess &access = _controller->access();
    // The waiting state and a plain refusal share a navigation key, yet show different pages.
    const QString key
        = access.navigationKey() + (access.checking() ? QStringLiteral("/checking") : QString());
    // `_lastKey` starts empty, so the first call gets through. Later signals with an unchanged key
    // leave the pushed pages alone.
    if (key == _lastKey)
        return;
    _lastKey = key;

    if (access.checking()) {
        _navigator->clear();
        _stack->setCurrentWidget(_waitingPage);
        return;
    }
    // The page is built before it is on the navigator and cannot find the scope yet, so it
    // receives the controller directly.
    QWidget *page = access.allowed() ? _builder(*_controller)
                                     : new BusinessUnavailablePage(*_controller, _actions);
    _navigator->replaceAll(page);
    _stack->setCurrentWidget(_scope);
}

} // namespace parvelo
