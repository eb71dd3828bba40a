#include "backend/pages/desktop_auth_page.h"

#include "backend/auth/auth_server.h"
#include "backend/auth/local_google_identities.h"
#include "backend/pages/browser_route.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QtConcurrentRun>

#include <QCoroFuture>

#include <optional>

namespace parvelo {

namespace {

// Only the page's own script and style run, it talks only to its host and to the program's
// listener on loopback, and no other page may frame it. Its forms are sent by the script alone:
// should the script not run, a plain form submission would put the password in the address.
constexpr QByteArrayView kContentSecurityPolicy
    = "default-src 'none'; script-src 'self'; style-src 'self'; "
      "connect-src 'self' http://127.0.0.1:*; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'";

HttpResponse errorResponse(int status, const char *code)
{
    const ValueMap error {{QStringLiteral("code"), qint64(status)},
                          {QStringLiteral("message"), QString::fromLatin1(code)}};
    HttpResponse response = HttpResponse::json(
        status, encodeJson(Value(ValueMap {{QStringLiteral("error"), error}})));
    response.headers += BrowserRoute::noStoreHeaders();
    return response;
}

HttpResponse methodNotAllowed(const QByteArray &allowed)
{
    HttpResponse response = errorResponse(405, "METHOD_NOT_ALLOWED");
    response.headers.emplaceBack("Allow", allowed);
    return response;
}

/// What a mint on the pool came to.
struct Minted
{
    QByteArray idToken;
    QString email;
    /// The identities' refusal when it gave a code (a lockout).
    QByteArray refusal;
    bool failed = false;
};

} // namespace

DesktopAuthPage::DesktopAuthPage(LocalGoogleIdentities *identities)
    : _identities(identities)
    , _page(BrowserRoute::resource(QStringLiteral("pages/desktop_auth_page.html")))
    , _script(BrowserRoute::resource(QStringLiteral("pages/desktop_auth_page.js")))
    , _style(BrowserRoute::resource(QStringLiteral("pages/desktop_auth_page.css")))
{
    // One proof at a time: each holds the hash's memory cost while it runs, beside the auth
    // server's own two.
    _minting.setMaxThreadCount(1);
    _minting.setObjectName(QStringLiteral("Sign-in page tokens"));
}

DesktopAuthPage::~DesktopAuthPage()
{
    // A queued job then returns at once; the running one cannot be cut short.
    _stopping->store(true);
    _minting.waitForDone();
}

bool DesktopAuthPage::serves(QByteArrayView path)
{
    return path == kPagePath || path == kScriptPath || path == kStylePath || path == kTokenPath;
}

QCoro::Task<HttpResponse> DesktopAuthPage::handle(HttpRequest request, QByteArray origin,
                                                  Timestamp now)
{
    const QByteArray path = request.path();
    if (path == kTokenPath) {
        if (!_identities)
            co_return errorResponse(404, "NOT_FOUND");
        if (request.method != "POST")
            co_return methodNotAllowed("POST");
        // Browsers send Origin on every POST; a request without it, or from any other site,
        // is not the page's.
        if (httpSingleHeaderValue(request.headers, "origin") != origin)
            co_return errorResponse(403, "FORBIDDEN");
        if (httpMediaType(request.header("content-type")) != "application/json")
            co_return errorResponse(415, "UNSUPPORTED_MEDIA_TYPE");
        auto minting = mintToken(std::move(request), now);
        co_return co_await minting;
    }
    if (request.method != "GET")
        co_return methodNotAllowed("GET");
    if (path == kScriptPath)
        co_return BrowserRoute::file("text/javascript; charset=utf-8", _script,
                                     kContentSecurityPolicy);
    if (path == kStylePath)
        co_return BrowserRoute::file("text/css; charset=utf-8", _style, kContentSecurityPolicy);
    co_return BrowserRoute::file("text/html; charset=utf-8", _page, kContentSecurityPolicy);
}

QCoro::Task<HttpResponse> DesktopAuthPage::mintToken(HttpRequest request, Timestamp now)
{
    Value body;
    try {
        body = decodeJson(request.body);
    } catch (const FormatError &) {
        co_return errorResponse(400, "INVALID_JSON_PAYLOAD");
    }
    const std::optional<QString> email = body[u"email"].toText();
    const std::optional<QString> password = body[u"password"].toText();
    const std::optional<QString> nonce = body[u"nonce"].toText();
    if (!body.isMap() || !email || !password || !nonce || nonce->isEmpty()
        || nonce->size() > kMaxNonceLength)
        co_return errorResponse(400, "INVALID_JSON_PAYLOAD");
    // Nothing to prove: refused as a wrong password is, without a hash.
    if (email->trimmed().isEmpty() || password->isEmpty())
        co_return errorResponse(400, "INVALID_LOGIN_CREDENTIALS");

    const Stopping stopping = _stopping;
    LocalGoogleIdentities *identities = _identities;
    QFuture<Minted> minting = QtConcurrent::run(
        &_minting,
        [stopping, identities, email = *email, password = *password, nonce = *nonce, now] {
            Minted minted;
            if (stopping->load())
                return minted;
            try {
                const std::optional<QByteArray> token = identities->mint(email, password, nonce);
                if (!token)
                    return minted;
                // The address as the token carries it, which the program compares with what
                // the page posts beside the token.
                const std::optional<GoogleIdTokenClaims> claims = identities->verify(*token, now);
                if (!claims) {
                    minted.failed = true;
                    return minted;
                }
                minted.idToken = *token;
                minted.email = claims->email;
            } catch (const AuthServerError &error) {
                minted.refusal = error.code();
            } catch (const std::exception &) {
                minted.failed = true;
            }
            return minted;
        });
    const Minted minted = co_await minting;
    if (stopping->load())
        co_return errorResponse(503, "SERVICE_UNAVAILABLE");
    if (minted.failed)
        co_return errorResponse(500, "INTERNAL_ERROR");
    if (minted.refusal == "TOO_MANY_ATTEMPTS_TRY_LATER")
        co_return errorResponse(429, "TOO_MANY_ATTEMPTS_TRY_LATER");
    if (minted.idToken.isEmpty())
        co_return errorResponse(400, "INVALID_LOGIN_CREDENTIALS");
    const ValueMap reply {{QStringLiteral("idToken"), QString::fromLatin1(minted.idToken)},
                          {QStringLiteral("email"), minted.email}};
    HttpResponse response = HttpResponse::json(200, encodeJson(Value(reply)));
    response.headers += BrowserRoute::noStoreHeaders();
    co_return response;
}

} // namespace parvelo
