#include "ui/shell/auth_gate.h"

#include "platform/clock.h"
#include "ui/shell/routing_recovery.h"
#include "ui/shell/user_role_router.h"
#include "ui/widgets/page_parts.h"

#include <QStackedLayout>

namespace parvelo {

AuthGate::AuthGate(AppRouting routing, QWidget *parent)
    : QWidget(parent)
    , _routing(std::move(routing))
    , _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("authGate"));
    _stack->setContentsMargins(0, 0, 0, 0);
    _watchdog = _routing.timers->createTimer(this);
    _watchdog->setSingleShot(true);
    connect(_watchdog, &Timer::timeout, this, [this] {
        _timedOut = true;
        _update();
    });
    _startListening();
}

AuthGate::~AuthGate()
{
    _subscription.cancel();
}

void AuthGate::_startListening()
{
    _watchdog->stop();
    _timedOut = false;
    ++_generation;
    _waiting = true;
    _user.reset();
    _error = nullptr;
    _subscription.cancel();

    const std::uint64_t generation = _generation;
    try {
        _subscription
            = _routing.authStateChanges([this, generation](const std::optional<AuthUser> &user) {
                  _onResult(generation, user, nullptr);
              });
    } catch (...) {
        _onResult(generation, std::nullopt, std::current_exception());
    }
    if (_waiting)
        _watchdog->start(_routing.timeout);
    _update();
}

void AuthGate::_onResult(std::uint64_t generation, std::optional<AuthUser> user,
                         std::exception_ptr error)
{
    if (generation != _generation)
        return;
    _watchdog->stop();
    _waiting = false;
    _error = error;
    _user = std::move(user);
    _update();
}

void AuthGate::_update()
{
    if (_error || (_waiting && _timedOut)) {
        if (_shownState == u"recovery")
            return;
        _show(
            QStringLiteral("recovery"),
            new RoutingRecovery(
                QStringLiteral("Unable to check sign-in"),
                QStringLiteral("Check your connection and try again, or sign out to log in again."),
                [this] { _startListening(); }, _routing.signOut));
        return;
    }
    if (_waiting) {
        if (_shownState != u"loading")
            _show(QStringLiteral("loading"), routingLoadingPage());
        return;
    }
    if (!_user) {
        if (_shownState != u"login")
            _show(QStringLiteral("login"), _routing.login());
        return;
    }
    // Keyed by uid: another user gets a new router; the same user with a new phone number
    // keeps it.
    if (_router && _router->uid() == _user->uid) {
        _router->setPhoneNumber(_user->phoneNumber);
        return;
    }
    auto *router = new UserRoleRouter(_user->uid, _user->phoneNumber, _routing);
    _show(QStringLiteral("router"), router);
    _router = router;
}

void AuthGate::_show(const QString &state, QWidget *page)
{
    QWidget *old = _page;
    _shownState = state;
    // The old router must not build a home while it waits for its deletion.
    if (_router)
        _router->dispose();
    _router = nullptr;
    _page = page;
    replaceStackedPage(*_stack, old, page);
}

} // namespace parvelo
