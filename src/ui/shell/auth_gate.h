#pragma once

#include "platform/async/watched_stream.h"
#include "platform/auth/auth_user.h"
#include "ui/shell/app_routing.h"
#include "ui/widgets/stacked_pages.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace parvelo {

class UserRoleRouter;

/// The root of everything after start-up: follows the signed-in user and shows the login
/// page, or the role router of that user.
class AuthGate final : public QWidget
{
    Q_OBJECT

public:
    explicit AuthGate(AppRouting routing, QWidget *parent = nullptr);
    ~AuthGate() override;

    /// The router of the signed-in user, or null while another page is shown.
    UserRoleRouter *router() const { return _router; }
    QWidget *currentPage() const { return _pages.current(); }

private:
    void _update();
    void _show(const QString &state, const std::function<QWidget *()> &build);

    AppRouting _routing;
    StackedPages _pages;
    UserRoleRouter *_router = nullptr;
    WatchedStream<std::optional<AuthUser>> _user;
};

} // namespace parvelo
