#pragma once

#include "models/shell/app_capabilities.h"
#include "platform/clock.h"
#include "services/api/secure_api.h"

#include <QCoroTask>

#include <functional>

namespace parvelo {

class AppNotifications;
class AuthClient;
class Clock;
class Firestore;
class PrivateDraftStore;
class TimerFactory;
class UrlOpener;

/// What every page of the program works with: the signed-in clients and the desktop's
/// services, built once by the program's shell. A feature's deps are this context and the
/// feature's own extras, never a second copy of one of these. Everything referenced must
/// outlive every page built over it.
struct SessionContext
{
    AuthClient &auth;
    Firestore &firestore;
    TimerFactory &timers;
    const Clock &clock;
    /// Elapsed time for windows the wall clock must not stretch or cut.
    const Stopwatch &stopwatch = systemStopwatch();
    /// SecureApi::call in the program.
    SecureActionCall secureAction;
    UrlOpener &urlOpener;
    AppNotifications &notifications;
    /// The program's one chain of private drafts, for the forms that keep one.
    PrivateDraftStore &drafts;
    /// The application's one sign-out.
    std::function<QCoro::Task<>()> signOut;
    AppCapabilities capabilities;
};

} // namespace parvelo
