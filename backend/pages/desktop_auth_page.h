#pragma once

#include "platform/http/http_message.h"
#include "platform/value.h"

#include <QByteArray>
#include <QThreadPool>

#include <QCoroTask>

#include <atomic>
#include <memory>

namespace parvelo {

class LocalGoogleIdentities;

/// The sign-in page that the program's browser hand-off opens on the back end's host: the page
/// "/desktop_auth" with its script and style, and POST "/desktop_auth/token", where the page
/// proves a local Google identity's address and password for a signed ID token.
///
/// The page's answers forbid caching, framing and every script but its own; the token path
/// answers only requests whose Origin is the host's own, so that no other site can have a
/// visitor's browser try passwords or obtain tokens.
class DesktopAuthPage final
{
public:
    static constexpr QByteArrayView kPagePath = "/desktop_auth";
    static constexpr QByteArrayView kScriptPath = "/desktop_auth/desktop_auth_page.js";
    static constexpr QByteArrayView kStylePath = "/desktop_auth/desktop_auth_page.css";
    static constexpr QByteArrayView kTokenPath = "/desktop_auth/token";
    /// The longest nonce a token is minted for.
    static constexpr qsizetype kMaxNonceLength = 128;

    /// Without `identities` the token path refuses every request as not served. `identities`
    /// must outlive this page; its tokens are minted on this page's own pool thread.
    explicit DesktopAuthPage(LocalGoogleIdentities *identities);
    /// Waits for the token being minted, if any.
    ~DesktopAuthPage();
    DesktopAuthPage(const DesktopAuthPage &) = delete;
    DesktopAuthPage &operator=(const DesktopAuthPage &) = delete;

    /// Whether `path` belongs to this page.
    static bool serves(QByteArrayView path);
    /// `origin` is the host's own ("http://127.0.0.1:<port>"); `now` checks the minted token.
    /// Must be awaited on the thread that made this page.
    QCoro::Task<HttpResponse> handle(HttpRequest request, QByteArray origin, Timestamp now);

private:
    /// Set when the page goes; shared with the pool's job and the suspended requests.
    using Stopping = std::shared_ptr<std::atomic_bool>;

    QCoro::Task<HttpResponse> mintToken(HttpRequest request, Timestamp now);

    LocalGoogleIdentities *_identities;
    QByteArray _page;
    QByteArray _script;
    QByteArray _style;
    Stopping _stopping = std::make_shared<std::atomic_bool>(false);
    /// Last, so that it is the first to go: its job is waited for before the rest.
    QThreadPool _minting;
};

} // namespace parvelo
