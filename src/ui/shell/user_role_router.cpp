/*
 * Follows the profile of one signed-in user and shows the home for its role, a loading page or a
 * recovery page. Profile changes, failures and timeouts arrive through _profile, which calls
 * _update(); this sorts them by phase and hands an existing profile to _showRoute(). Each page
 * goes through _show() under a state name that holds what identifies it, so a changed name stands
 * for a different page. After dispose() the watch is cancelled, and new phone numbers and retries
 * are ignored.
 */
#include "ui/shell/user_role_router.h"

#include "platform/async/attempt.h"
#include "platform/auth/auth_exception.h"
#include "platform/store/store_exception.h"
#include "ui/shell/authenticated_route_scope.h"
#include "ui/shell/routing_recovery.h"

namespace parvelo {

namespace {

// Tries the store's exception type first, then the sign-in one. An error of neither type gives no
// code, which ends in the general "Unable to load profile" text.
std::optional<QString> cloudErrorCode(const std::exception_ptr &error)
{
    if (auto code
        = readFailure<StoreException>(error, [](const StoreException &e) { return e.code(); }))
        return code;
    return readFailure<AuthException>(error, [](const AuthException &e) { return e.code(); });
}

// Connects both values and failures to the sink. The uid and the source stay in the lambda after a
// call, so it can subscribe again on a retry.
WatchedStream<RoutingProfile>::Subscribe
profilesOf(QString uid,
           std::function<Subscription(QString uid, RoutingProfileCallbacks)> userSnapshots)
{
    return [uid = std::move(uid),
            userSnapshots = std::move(userSnapshots)](WatchedStream<RoutingProfile>::Sink sink) {
        RoutingProfileCallbacks callbacks;
        callbacks.onNext = [sink](const RoutingProfile &profile) { sink.next(profile); };
        callbacks.onError = [sink](std::exception_ptr error) { sink.fail(std::move(error)); };
        return userSnapshots(uid, std::move(callbacks));
    };
}

} // namespace

// The initialisers read the members because the parameters have been moved from. _uid and _routing
// must therefore be declared before _profile.
UserRoleRouter::UserRoleRouter(QString uid, std::optional<QString> phoneNumber, AppRouting routing,
                               QWidget *parent)
    : QWidget(parent)
    , _uid(std::move(uid))
    , _phoneNumber(std::move(phoneNumber))
    , _routing(std::move(routing))
    , _pages(*this)
    , _profile(*_routing.timers, _routing.timeout, profilesOf(_uid, _routing.userSnapshots),
               [this] { _update(); })
{
    setObjectName(QStringLiteral("userRoleRouter"));
    _profile.start();
}

UserRoleRouter::~UserRoleRouter() = default;

QWidget *UserRoleRouter::currentPage() const
{
    return _pages.current();
}

// AuthGate calls this when it replaces the router, which still exists for a while. The flag covers
// calls that come in after the cancel.
void UserRoleRouter::dispose()
{
    _disposed = true;
    _profile.cancel();
}

void UserRoleRouter::setPhoneNumber(std::optional<QString> phoneNumber)
{
    // An unchanged number, including none before and none now, causes no reload.
    if (_disposed || phoneNumber == _phoneNumber)
        return;
    _phoneNumber = std::move(phoneNumber);
    // A refresh rather than a new start: _update() asks isRefreshing() to decide whether the open
    // home may stay during the reload.
    _profile.refresh();
}

void UserRoleRouter::_update()
{
    using Phase = WatchedStreamBase::Phase;
    const Phase phase = _profile.phase();
    if (phase == Phase::failed) {
        const std::optional<QString> code = cloudErrorCode(_profile.error());
        // An empty code equals none of these strings, so it falls through to the last branch.
        if (code == u"permission-denied" || code == u"unauthenticated") {
            _showRecovery(QStringLiteral("Profile access denied"),
                          QStringLiteral("Your account could not access its profile. Try again, "
                                         "or sign out and log in again. Contact support if this "
                                         "continues."));
        } else if (code == u"unavailable" || code == u"deadline-exceeded"
                   || code == u"network-request-failed") {
            _showRecovery(QStringLiteral("You appear to be offline"),
                          QStringLiteral("Connect to the internet and try loading your profile "
                                         "again."));
        } else {
            _showRecovery(QStringLiteral("Unable to load profile"),
                          QStringLiteral("Try again, or sign out and log in again. Contact "
                                         "support if this continues."));
        }
        return;
    }
    if (phase == Phase::timedOut) {
        _showRecovery(QStringLiteral("Profile is taking too long to load"),
                      QStringLiteral("Check your internet connection and try again."));
        return;
    }
    const std::optional<RoutingProfile> &profile = _profile.value();
    if (phase == Phase::loading) {
        // An owner's or customer's home key holds no phone number: it stays open.
        const bool keepsRoute = _profile.isRefreshing() && profile && profile->exists
            && (profile->role == u"owner" || profile->role == u"customer");
        // A kept route goes on below with the previous profile. For staff, pharmacy and pathology
        // the phone number is part of the key, so their home gives way to the loading page.
        if (!keepsRoute) {
            _showLoading();
            return;
        }
    }
    // Covers a phase that came this far without a value; the code below dereferences the profile.
    if (!profile) {
        _showLoading();
        return;
    }
    if (profile->exists) {
        _showRoute(*profile);
    } else if (profile->isFromCache) {
        _showRecovery(QStringLiteral("Profile is not available offline"),
                      QStringLiteral("Connect to the internet to load your profile, then try "
                                     "again."));
    } else {
        _showRecovery(QStringLiteral("Profile not found"),
                      QStringLiteral("Your sign-in succeeded, but no profile was found. Try "
                                     "again, or sign out and log in to finish account setup."));
    }
}

// Builds a key from the uid, the role and, for some roles, the phone number. For uid u1, an owner
// gets "u1:owner" whatever the number, while staff going from number 5 to 6 moves from
// "u1:staff:5" to "u1:staff:6". A missing number leaves that part empty; a missing role becomes an
// empty string and ends in the recovery page.
void UserRoleRouter::_showRoute(const RoutingProfile &profile)
{
    const QString phone = _phoneNumber.value_or(QString());
    const QString role = profile.role.value_or(QString());
    QString key;
    AppRouting::PageBuilder builder;
    bool pharmacy = false;
    if (role == u"owner") {
        key = _uid + QStringLiteral(":owner");
        builder = _routing.business;
    } else if (role == u"staff") {
        key = _uid + QStringLiteral(":staff:") + phone;
        // Staff share the owner's builder, but the key differs, so a change between the two roles
        // changes the state.
        builder = _routing.business;
    } else if (role == u"customer") {
        key = _uid + QStringLiteral(":customer");
        builder = _routing.customer;
    } else if (role == u"pharmacy") {
        key = _uid + QStringLiteral(":pharmacy:") + phone;
        builder = _routing.pharmacy;
        pharmacy = true;
    } else if (role == u"pathology") {
        key = _uid + QStringLiteral(":pathology:") + phone;
        builder = _routing.pathology;
    } else {
        _showRecovery(QStringLiteral("Profile needs attention"),
                      QStringLiteral("Your account has an unsupported or missing role. Try "
                                     "again, or contact support to correct the profile."));
        return;
    }
    // Captures locals by reference, so the build must run before _show() returns. The return type
    // is spelled out because the two scopes are different types.
    _show(QStringLiteral("route:") + key, [&]() -> QWidget * {
        if (pharmacy)
            return new PharmacyRouteScope(key, builder);
        return new AuthenticatedRouteScope(key, builder);
    });
}

void UserRoleRouter::_showRecovery(const QString &title, const QString &message)
{
    // The title is part of the state and the message is not, so two problems need different titles
    // to count as different pages.
    _show(QStringLiteral("recovery:") + title, [&] {
        return new RoutingRecovery(
            title, message,
            [this] {
                // The button may still be pressed on a router that has been replaced; it must not
                // restart the cancelled watch.
                if (!_disposed)
                    _profile.start();
            },
            _routing.signOut);
    });
}

void UserRoleRouter::_showLoading()
{
    _show(QStringLiteral("loading"), routingLoadingPage);
}

void UserRoleRouter::_show(const QString &state, const std::function<QWidget *()> &build)
{
    // _scope becomes null for loading and recovery pages, and stays as it was when show() returns
    // false.
    if (_pages.show(state, build))
        _scope = qobject_cast<AuthenticatedRouteScope *>(_pages.current());
}

} // namespace parvelo
