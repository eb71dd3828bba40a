/*
 * Turns the stream of sign-in changes into the one page on show. The watched stream calls
 * _update(), which picks a page from the phase and the user. _show() passes the pick to the
 * stacked pages under a state name and keeps _router in step with the result.
 */
#include "ui/shell/auth_gate.h"

#include "ui/shell/routing_recovery.h"
#include "ui/shell/user_role_router.h"

namespace parvelo {

namespace {

using SignedInUser = WatchedStream<std::optional<AuthUser>>;

// The source takes a value callback and no error callback, so this adapter has nothing to pass to
// the sink's fail().
SignedInUser::Subscribe
signedInUser(std::function<Subscription(AuthClient::UserCallback)> userChanges)
{
    return [userChanges = std::move(userChanges)](SignedInUser::Sink sink) {
        return userChanges([sink](const std::optional<AuthUser> &user) { sink.next(user); });
    };
}

} // namespace

AuthGate::AuthGate(AppRouting routing, QWidget *parent)
    : QWidget(parent)
    , _routing(std::move(routing))
    , _pages(*this)
    , _user(*_routing.timers, _routing.timeout, signedInUser(_routing.userChanges),
            [this] { _update(); })
{
    setObjectName(QStringLiteral("authGate"));
    // The callback uses _pages and _router, which are declared before _user: they exist before the
    // watch starts and outlive it on destruction.
    _user.start();
}

AuthGate::~AuthGate() = default;

void AuthGate::_update()
{
    switch (_user.phase()) {
    case WatchedStreamBase::Phase::failed:
    case WatchedStreamBase::Phase::timedOut:
        _show(QStringLiteral("recovery"), [this] {
            return new RoutingRecovery(
                QStringLiteral("Unable to check sign-in"),
                QStringLiteral("Check your connection and try again, or sign out to log in again."),
                [this] { _user.start(); }, _routing.signOut);
        });
        return;
    case WatchedStreamBase::Phase::loading:
        _show(QStringLiteral("loading"), routingLoadingPage);
        return;
    case WatchedStreamBase::Phase::ready:
        break;
    }
    // The stream's value is an optional around an optional. No value at all and a signed-out user
    // both flatten to "no user", which leads to the login page.
    const std::optional<AuthUser> user = _user.value().value_or(std::nullopt);
    if (!user) {
        _show(QStringLiteral("login"), _routing.login);
        return;
    }
    // Keyed by uid: another user gets a new router; the same user with a new phone number
    // keeps it.
    if (_router && _router->uid() == user->uid) {
        _router->setPhoneNumber(user->phoneNumber);
        return;
    }
    _show(QStringLiteral("router:") + user->uid,
          [&] { return new UserRoleRouter(user->uid, user->phoneNumber, _routing); });
}

void AuthGate::_show(const QString &state, const std::function<QWidget *()> &build)
{
    const bool shown = _pages.show(state, [&] {
        QWidget *page = build();
        // The old router must not build a home while it waits for its deletion.
        if (_router)
            _router->dispose();
        _router = nullptr;
        return page;
    });
    // The cast gives null for the login, loading and recovery pages. When show() returns false,
    // _router keeps its value.
    if (shown)
        _router = qobject_cast<UserRoleRouter *>(_pages.current());
}

} // namespace parvelo
