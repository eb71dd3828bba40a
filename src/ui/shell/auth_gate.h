#pragma once

#include "platform/auth/auth_user.h"
#include "platform/subscription.h"
#include "ui/shell/app_routing.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <optional>

class QStackedLayout;

namespace parvelo {

class Timer;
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
    QWidget *currentPage() const { return _page; }

private:
    void _startListening();
    void _onResult(std::uint64_t generation, std::optional<AuthUser> user,
                   std::exception_ptr error);
    void _update();
    void _show(const QString &state, QWidget *page);

    AppRouting _routing;
    Subscription _subscription;
    Timer *_watchdog = nullptr;
    bool _timedOut = false;
    std::uint64_t _generation = 0;
    bool _waiting = true;
    std::optional<AuthUser> _user;
    std::exception_ptr _error;

    QStackedLayout *_stack = nullptr;
    QWidget *_page = nullptr;
    UserRoleRouter *_router = nullptr;
    QString _shownState;
};

} // namespace parvelo
