#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace parvelo {

class Clock;
class TimerFactory;
class UrlOpener;

/// Runs Google sign-in and SMS verification in the user's browser: opens our sign-in page with a
/// one-time state in the address's fragment and takes the page's result back over a one-shot
/// HTTP listener on 127.0.0.1.
///
/// One hand-off (of either kind) at a time in the whole process. Failures are AuthException
/// with the hand-off's codes ("invalid-phone-number", "google-sign-in-in-progress",
/// "desktop-browser-unavailable", "desktop-auth-timeout", "desktop-auth-cancelled",
/// "network-request-failed").
class DesktopCredentialHandoff final
{
public:
    /// What the sign-in page is and what it vouches for; read again at each hand-off, so that
    /// local mode can name its page once its cloud listens.
    struct Site
    {
        /// The page's origin: scheme, host and port, no path ("https://…", or the local
        /// cloud's "http://127.0.0.1:<port>").
        QUrl origin;
        /// The "aud" a Google ID token must carry.
        QString googleClientId;
        /// The two "iss" values a Google ID token may carry.
        QStringList googleIssuers;
    };

    /// The process's hand-off environment, set once by the composition root (and by tests).
    struct Environment
    {
        /// Opens the page; without one every hand-off fails as if no browser could open.
        UrlOpener *opener = nullptr;
        /// The system clock when null.
        const Clock *clock = nullptr;
        /// The system's timers when null.
        TimerFactory *timers = nullptr;
        std::function<Site()> site;
    };

    static constexpr std::chrono::seconds lifetime {240};

    static void configure(Environment environment);

    /// The JSON object the page posted, without its "state". `kind` is "google" or "phone".
    static QCoro::Task<ValueMap> receive(QString kind,
                                         std::optional<QString> expectedEmail = std::nullopt,
                                         std::optional<QString> phone = std::nullopt);

    /// Whether a hand-off runs now.
    static bool isInProgress();
};

} // namespace parvelo
