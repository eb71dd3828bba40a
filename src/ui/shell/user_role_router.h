#pragma once

#include "platform/async/watched_stream.h"
#include "services/shell/routing_profile_stream.h"
#include "ui/shell/app_routing.h"
#include "ui/widgets/stacked_pages.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace parvelo {

class AuthenticatedRouteScope;

/// Follows the signed-in account's document and shows the home of its role, each home in a
/// route scope keyed by uid, role and (where the role depends on it) phone number.
class UserRoleRouter final : public QWidget
{
    Q_OBJECT

public:
    UserRoleRouter(QString uid, std::optional<QString> phoneNumber, AppRouting routing,
                   QWidget *parent = nullptr);
    ~UserRoleRouter() override;

    const QString &uid() const { return _uid; }
    /// The user's phone number changed: an owner's or customer's open home stays, the others
    /// are rebuilt under their new key.
    void setPhoneNumber(std::optional<QString> phoneNumber);

    /// Stops following the profile; nothing is shown or built afterwards. The gate calls it
    /// when it lets the router go, before the deferred deletion.
    void dispose();

    /// The route scope shown, or null while another page is shown.
    AuthenticatedRouteScope *routeScope() const { return _scope; }
    QWidget *currentPage() const;

private:
    void _update();
    void _showRoute(const RoutingProfile &profile);
    void _showRecovery(const QString &title, const QString &message);
    void _showLoading();
    void _show(const QString &state, const std::function<QWidget *()> &build);

    QString _uid;
    std::optional<QString> _phoneNumber;
    AppRouting _routing;

    StackedPages _pages;
    AuthenticatedRouteScope *_scope = nullptr;
    bool _disposed = false;
    WatchedStream<RoutingProfile> _profile;
};

} // namespace parvelo
