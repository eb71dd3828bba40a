#pragma once

#include "platform/async/completion.h"
#include "platform/http/http_server.h"
#include "platform/value.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace parvelo {

class Clock;

/// The loopback end of one browser hand-off: an HTTP listener on 127.0.0.1 that answers every
/// request strictly in the order of its checks and completes the hand-off's outcome with the
/// first result (or cancellation) the page posts with the right state.
///
/// Nothing reaches the outcome unless it came from the sign-in site's origin, to our exact
/// host and path, with the one-time state; everything else is refused and the hand-off keeps
/// waiting.
class DesktopHandoffListener final
{
public:
    /// What the page's post must match.
    struct Terms
    {
        QString kind; ///< "google" or "phone"
        /// Google only: the address the account must have, already trimmed.
        std::optional<QString> expectedEmail;
        std::optional<QString> phone; ///< phone only: E.164
        QString state;
        qint64 expiresAtMsecs = 0;
        /// The sign-in site's origin as a browser sends it ("https://host[:port]").
        QString origin;
        QString googleClientId;
        QStringList googleIssuers;
    };

    static constexpr qsizetype maxBodyBytes = 24576;

    DesktopHandoffListener(Terms terms, const Clock &clock, Completion<ValueMap> outcome);
    ~DesktopHandoffListener();
    DesktopHandoffListener(const DesktopHandoffListener &) = delete;
    DesktopHandoffListener &operator=(const DesktopHandoffListener &) = delete;

    /// Binds 127.0.0.1 on a port the system picks; false when it cannot.
    bool listen();
    quint16 port() const;

    /// Whether `posted` equals `expected`. The time taken depends only on the lengths, so that
    /// a page on another origin cannot learn the state a character at a time.
    static bool statesMatch(QStringView posted, QStringView expected);
    /// Whether a posted Google result is one this hand-off may pass on.
    static bool googleResultHolds(const ValueMap &posted, const Terms &terms, qint64 nowMsecs);
    /// Whether a posted phone result is one this hand-off may pass on.
    static bool phoneResultHolds(const ValueMap &posted, const Terms &terms);

private:
    HttpHeadDecision decideOnHead(const HttpRequest &head) const;
    HttpResponse answer(const HttpRequest &request);
    bool settled() const;

    Terms _terms;
    const Clock &_clock;
    Completion<ValueMap> _outcome;
    /// A result or cancellation was accepted; its outcome follows once the reply is out.
    bool _done = false;
    std::unique_ptr<HttpServer> _server;
};

} // namespace parvelo
