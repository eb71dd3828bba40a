#pragma once

#include "platform/auth/auth_client.h"
#include "platform/subscription.h"
#include "services/shell/routing_profile_stream.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

class QWidget;

namespace parvelo {

class TimerFactory;

/// What the auth gate and the role router are built from; wired once by the composition root.
struct AppRouting
{
    /// Makes a page; the caller takes ownership.
    using PageBuilder = std::function<QWidget *()>;

    /// The signed-in user: the current one first, then every sign-in, sign-out and change of
    /// the user's data (a new phone number must reach the homes keyed by it).
    std::function<Subscription(AuthClient::UserCallback)> userChanges;
    /// The routing profiles of a uid.
    std::function<Subscription(QString uid, RoutingProfileCallbacks)> userSnapshots;
    PageBuilder login;
    /// Owner and staff accounts.
    PageBuilder business;
    PageBuilder customer;
    /// The older pharmacy and lab operator accounts.
    PageBuilder pharmacy;
    PageBuilder pathology;
    std::function<QCoro::Task<>()> signOut;
    /// The watchdog timers; must outlive the views.
    TimerFactory *timers = nullptr;
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

} // namespace parvelo
