#include "ui/shell/user_role_router.h"

#include "platform/auth/auth_exception.h"
#include "platform/clock.h"
#include "platform/store/store_exception.h"
#include "ui/shell/authenticated_route_scope.h"
#include "ui/shell/routing_recovery.h"
#include "ui/widgets/page_parts.h"

#include <QStackedLayout>

namespace parvelo {

namespace {

std::optional<QString> cloudErrorCode(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreException &e) {
        return e.code();
    } catch (const AuthException &e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

UserRoleRouter::UserRoleRouter(QString uid, std::optional<QString> phoneNumber, AppRouting routing,
                               QWidget *parent)
    : QWidget(parent)
    , _uid(std::move(uid))
    , _phoneNumber(std::move(phoneNumber))
    , _routing(std::move(routing))
    , _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("userRoleRouter"));
    _stack->setContentsMargins(0, 0, 0, 0);
    _watchdog = _routing.timers->createTimer(this);
    _watchdog->setSingleShot(true);
    connect(_watchdog, &Timer::timeout, this, [this] {
        _timedOut = true;
        _update();
    });
    _startListening(false);
}

UserRoleRouter::~UserRoleRouter()
{
    _subscription.cancel();
}

QWidget *UserRoleRouter::currentPage() const
{
    return _page;
}

void UserRoleRouter::dispose()
{
    _disposed = true;
    _subscription.cancel();
    _watchdog->stop();
}

void UserRoleRouter::setPhoneNumber(std::optional<QString> phoneNumber)
{
    if (_disposed || phoneNumber == _phoneNumber)
        return;
    _phoneNumber = std::move(phoneNumber);
    _startListening(true);
}

void UserRoleRouter::_startListening(bool keepCurrentRoute)
{
    if (_disposed)
        return;
    _watchdog->stop();
    _timedOut = false;
    _keepCurrentRoute = keepCurrentRoute;
    if (!keepCurrentRoute) {
        ++_generation;
        _profile.reset();
    }
    _waiting = true;
    _error = nullptr;
    _subscription.cancel();

    const std::uint64_t generation = _generation;
    try {
        RoutingProfileCallbacks callbacks;
        callbacks.onNext = [this, generation](const RoutingProfile &profile) {
            _onResult(generation, profile, nullptr);
        };
        callbacks.onError = [this, generation](std::exception_ptr error) {
            _onResult(generation, std::nullopt, error);
        };
        _subscription = _routing.userSnapshots(_uid, std::move(callbacks));
    } catch (...) {
        _onResult(generation, std::nullopt, std::current_exception());
    }
    if (_waiting)
        _watchdog->start(_routing.timeout);
    _update();
}

void UserRoleRouter::_onResult(std::uint64_t generation, std::optional<RoutingProfile> profile,
                               std::exception_ptr error)
{
    if (_disposed || generation != _generation)
        return;
    _watchdog->stop();
    _keepCurrentRoute = false;
    _waiting = false;
    _error = error;
    if (profile)
        _profile = std::move(profile);
    _update();
}

void UserRoleRouter::_update()
{
    if (_error) {
        const std::optional<QString> code = cloudErrorCode(_error);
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
    if (_waiting) {
        if (_timedOut) {
            _showRecovery(QStringLiteral("Profile is taking too long to load"),
                          QStringLiteral("Check your internet connection and try again."));
            return;
        }
        // An owner's or customer's home key holds no phone number: it stays open.
        const bool keepsRoute = _keepCurrentRoute && _profile && _profile->exists
            && (_profile->role == u"owner" || _profile->role == u"customer");
        if (!keepsRoute) {
            _showLoading();
            return;
        }
    }
    if (!_profile) {
        _showLoading();
        return;
    }
    if (_profile->exists) {
        _showRoute(*_profile);
    } else if (_profile->isFromCache) {
        _showRecovery(QStringLiteral("Profile is not available offline"),
                      QStringLiteral("Connect to the internet to load your profile, then try "
                                     "again."));
    } else {
        _showRecovery(QStringLiteral("Profile not found"),
                      QStringLiteral("Your sign-in succeeded, but no profile was found. Try "
                                     "again, or sign out and log in to finish account setup."));
    }
}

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
    const QString state = QStringLiteral("route:") + key;
    if (state == _shownState)
        return;
    _shownState = state;
    auto *scope = pharmacy ? new PharmacyRouteScope(key, builder)
                           : new AuthenticatedRouteScope(key, builder);
    _show(scope);
    _scope = scope;
}

void UserRoleRouter::_showRecovery(const QString &title, const QString &message)
{
    const QString state = QStringLiteral("recovery:") + title;
    if (state == _shownState)
        return;
    _shownState = state;
    _show(new RoutingRecovery(
        title, message, [this] { _startListening(false); }, _routing.signOut));
}

void UserRoleRouter::_showLoading()
{
    const QString state = QStringLiteral("loading");
    if (state == _shownState)
        return;
    _shownState = state;
    _show(routingLoadingPage());
}

void UserRoleRouter::_show(QWidget *page)
{
    QWidget *old = _page;
    _scope = nullptr;
    _page = page;
    replaceStackedPage(*_stack, old, page);
}

} // namespace parvelo
