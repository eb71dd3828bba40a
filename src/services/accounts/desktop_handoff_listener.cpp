/*
 * Answers the sign-in page's requests on a loopback port and turns the first acceptable post into
 * the end of the hand-off. A request passes two gates: decideOnHead judges the headers before the
 * body is read, then answer judges the JSON body. An accepted post sets _done at once but settles
 * the outcome when its reply has been sent. A refused one changes no state, so the page can post
 * again. listen comes first, as it picks the port that the Host check compares with.
 */
#include "services/accounts/desktop_handoff_listener.h"

#include "platform/auth/auth_exception.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QRegularExpression>

#include <exception>

using namespace std::chrono_literals;

namespace parvelo {

namespace {

constexpr QByteArrayView kPath = "/parvelo/credential";

/// A header that may be given once came twice: which of the values counts is up to whoever
/// reads it, so the request is refused.
struct RepeatedHeader
{ };

// Throws RepeatedHeader when httpSingleHeaderValue gives no value, which decideOnHead turns into a
// 400, so callers can compare the result directly without a branch for duplicates.
QByteArray singleHeader(const HttpRequest &request, QByteArrayView name)
{
    std::optional<QByteArray> value = httpSingleHeaderValue(request.headers, name);
    if (!value)
        throw RepeatedHeader {};
    return *std::move(value);
}

HttpHeaders securityHeaders()
{
    return {{"cache-control", "no-store"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Content-Type-Options", "nosniff"}};
}

HttpHeaders corsHeaders(const QString &origin)
{
    return {{"Access-Control-Allow-Origin", origin.toUtf8()}, {"Vary", "Origin"}};
}

HttpResponse reply(int status, HttpHeaders headers)
{
    HttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    return response;
}

std::optional<QString> textOf(const ValueMap &map, QStringView key)
{
    return map.value(key).toText();
}

QCoro::Task<HttpResponse> ready(HttpResponse response)
{
    co_return response;
}

bool isSmsCode(const QString &text)
{
    // Anchored with \A and \z ("$" would also take a trailing line break); [0-9], as \d
    // takes every script's digits.
    static const QRegularExpression sixDigits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
    return sixDigits.match(text).hasMatch();
}

/// The claims of a JWT's middle part, when it is base64url JSON of an object.
std::optional<ValueMap> tokenClaims(const QString &middle)
{
    // toLatin1 replaces a character it cannot hold, so the round trip on the next line shows
    // whether the text was changed. A length of 4n + 1 is refused too, because one leftover base64
    // character carries just 6 bits, less than a byte.
    QByteArray encoded = middle.toLatin1();
    if (QString::fromLatin1(encoded) != middle || encoded.size() % 4 == 1)
        return std::nullopt;
    // A JWT drops the padding, so it is put back up to a multiple of 4: 6 characters get two "=",
    // 7 get one.
    while (encoded.size() % 4 != 0)
        encoded += '=';
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    try {
        const Value claims = decodeJson(*decoded);
        if (!claims.isMap())
            return std::nullopt;
        return claims.map();
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

// Whether exp, in seconds as a JWT counts it, lies strictly after now in milliseconds. An exp that
// is not a number counts as expired.
bool expiresAfter(const Value &exp, qint64 nowMsecs)
{
    // With now at 1500 ms the floor is 1, so exp 1 has expired and exp 2 has not. Before 1970 the
    // 999 makes the division round down as well: -1500 ms gives -2, where plain division would
    // give -1.
    if (const auto whole = exp.isInt() ? exp.toInt() : std::nullopt) {
        // exp × 1000 > now, without the product overflowing: floor(now / 1000) < exp.
        const qint64 nowSeconds = nowMsecs >= 0 ? nowMsecs / 1000 : -((-nowMsecs + 999) / 1000);
        return *whole > nowSeconds;
    }
    if (exp.isDouble())
        return *exp.toDouble() * 1000.0 > double(nowMsecs);
    return false;
}

} // namespace

DesktopHandoffListener::DesktopHandoffListener(Terms terms, const Clock &clock,
                                               Completion<ValueMap> outcome)
    : _terms(std::move(terms))
    , _clock(clock)
    , _outcome(std::move(outcome))
{
    HttpServer::Limits limits;
    limits.maxBodyBytes = maxBodyBytes;
    // The page has a few seconds to send its small body; a slower one is refused, not waited on.
    limits.readTimeout = 5s;
    limits.idleTimeout = 10s;
    HttpServer::Options options;
    options.headHandler = [this](const HttpRequest &head) { return decideOnHead(head); };
    options.acceptChunkedBodies = true;
    options.slowRequestStatus = 400;
    options.refusalHeaders = securityHeaders();
    // The handler never suspends, so it cannot outlive this listener, which owns the server.
    _server = std::make_unique<HttpServer>(
        [this](HttpRequest request) { return ready(answer(request)); }, limits, std::move(options));
    // A server failure ends the wait at once instead of leaving it to the hand-off's timer.
    QObject::connect(_server.get(), &HttpServer::failed, _server.get(), [outcome = _outcome] {
        auto open = outcome;
        open.fail(std::make_exception_ptr(
            AuthException(QStringLiteral("network-request-failed"), QString())));
    });
}

DesktopHandoffListener::~DesktopHandoffListener() = default;

bool DesktopHandoffListener::listen()
{
    return _server->listen(0);
}

quint16 DesktopHandoffListener::port() const
{
    return _server->port();
}

// Both halves are needed: _done covers the time between accepting a post and sending its reply,
// when the outcome may still be open, and isDone covers an outcome ended elsewhere, such as by the
// hand-off's timer.
bool DesktopHandoffListener::settled() const
{
    return _done || _outcome.isDone();
}

HttpHeadDecision DesktopHandoffListener::decideOnHead(const HttpRequest &head) const
{
    HttpHeaders headers = securityHeaders();
    try {
        // A browser puts the name it was given into Host, so a request sent through another name
        // that resolves to this address is refused here.
        if (singleHeader(head, "host") != "127.0.0.1:" + QByteArray::number(port()))
            return HttpHeadDecision::answerNow(reply(403, headers));
        if (singleHeader(head, "origin") != _terms.origin.toUtf8())
            return HttpHeadDecision::answerNow(reply(403, headers));
        if (head.path() != kPath)
            return HttpHeadDecision::answerNow(reply(403, headers));
        // Even a bare "?": the page never sends one, so whoever does is not the page.
        if (head.target.contains('?'))
            return HttpHeadDecision::answerNow(reply(403, headers));
        // Added once host, origin, path and query have passed, so the page can read the status of
        // refusals from here on, while earlier ones carry no CORS permission.
        headers += corsHeaders(_terms.origin);
        // A browser asks with OPTIONS before it posts JSON to another origin. The answer has to
        // come before the method and Content-Type checks below, which such a request would not
        // pass.
        if (head.method == "OPTIONS") {
            if (singleHeader(head, "access-control-request-method") != "POST")
                return HttpHeadDecision::answerNow(reply(403, headers));
            headers += HttpHeaders {{"Access-Control-Allow-Methods", "POST"},
                                    {"Access-Control-Allow-Headers", "Content-Type"},
                                    {"Access-Control-Allow-Private-Network", "true"}};
            return HttpHeadDecision::answerNow(reply(204, headers));
        }
        if (head.method != "POST")
            return HttpHeadDecision::answerNow(reply(400, headers));
        // An empty length is let through, as a chunked body declares none, and the server's own
        // body limit then applies. A declared 24576 passes, while 24577 is refused before the body
        // is read.
        const QByteArray length = singleHeader(head, "content-length");
        if (httpMediaType(singleHeader(head, "content-type")) != "application/json"
            || (!length.isEmpty() && length.toLongLong() > maxBodyBytes) || settled())
            return HttpHeadDecision::answerNow(reply(400, headers));
    } catch (const RepeatedHeader &) {
        return HttpHeadDecision::answerNow(reply(400, headers));
    }
    // The security and CORS headers go on the server's own refusal of the body too.
    return HttpHeadDecision::readBody(corsHeaders(_terms.origin));
}

// Judges a post whose head was accepted. The state is checked before expiry, cancellation and
// contents, so a sender without it gets 403 from here whether or not the hand-off has expired.
HttpResponse DesktopHandoffListener::answer(const HttpRequest &request)
{
    const HttpHeaders headers = securityHeaders() + corsHeaders(_terms.origin);
    ValueMap posted;
    try {
        const Value body = decodeJson(request.body);
        if (!body.isMap())
            return reply(403, headers);
        posted = body.map();
    } catch (const FormatError &) {
        // Not JSON at all, or not UTF-8: a broken request rather than a foreign one.
        return reply(400, headers);
    }
    const std::optional<QString> state = textOf(posted, u"state");
    if (!state || !statesMatch(*state, _terms.state))
        return reply(403, headers);
    // The body was read asynchronously: another request may have ended the hand-off meanwhile.
    if (settled() || _clock.now().msecs() > _terms.expiresAtMsecs)
        return reply(410, headers);

    if (posted.value(u"cancelled").isTrue()) {
        // Set before the reply leaves, so that a second post finds the hand-off settled. The
        // outcome waits for afterSent because failing it resumes the waiting hand-off, which then
        // destroys this listener and its server, and the reply could be lost.
        _done = true;
        HttpResponse response = reply(200, headers);
        response.afterSent = [outcome = _outcome] {
            auto open = outcome;
            open.fail(std::make_exception_ptr(
                AuthException(QStringLiteral("desktop-auth-cancelled"), QString())));
        };
        return response;
    }
    if (textOf(posted, u"kind") != _terms.kind)
        return reply(400, headers);
    if (_terms.kind == u"google") {
        if (!googleResultHolds(posted, _terms, _clock.now().msecs()))
            return reply(400, headers);
        if (_terms.expectedEmail
            && textOf(posted, u"email")->toLower() != _terms.expectedEmail->toLower())
            return reply(409, headers);
    } else if (!phoneResultHolds(posted, _terms)) {
        return reply(400, headers);
    }

    _done = true;
    HttpResponse response = HttpResponse::json(200, R"({"received":true})");
    response.headers = headers + response.headers;
    posted.remove(u"state");
    response.afterSent = [outcome = _outcome, result = posted] {
        auto open = outcome;
        open.complete(result);
    };
    return response;
}

bool DesktopHandoffListener::statesMatch(QStringView posted, QStringView expected)
{
    if (posted.size() != expected.size())
        return false;
    char16_t differences = 0;
    // Differing bits pile up with no early exit: "a" against "b" leaves 0x61 ^ 0x62 = 3, and later
    // equal characters cannot clear it.
    for (qsizetype i = 0; i < expected.size(); ++i)
        differences |= char16_t(posted[i].unicode() ^ expected[i].unicode());
    return differences == 0;
}

bool DesktopHandoffListener::googleResultHolds(const ValueMap &posted, const Terms &terms,
                                               qint64 nowMsecs)
{
    const std::optional<QString> idToken = textOf(posted, u"idToken");
    if (!idToken || idToken->size() < 32 || idToken->size() > 20000)
        return false;
    const QStringList parts = idToken->split(u'.');
    if (parts.size() != 3)
        return false;
    const std::optional<QString> email = textOf(posted, u"email");
    if (!email || email->size() > 320)
        return false;
    const std::optional<ValueMap> claims = tokenClaims(parts[1]);
    if (!claims)
        return false;
    // The signature is the auth service's to check when the credential is used; these only
    // tie the token to this hand-off, this app and this address.
    const std::optional<QString> issuer = textOf(*claims, u"iss");
    // A missing claim is an empty optional and equals no text, so each comparison also demands
    // presence. The email must match the posted one exactly, letter case included, which lets
    // answer compare just the posted address with the expected one.
    return textOf(*claims, u"nonce") == terms.state
        && textOf(*claims, u"aud") == terms.googleClientId && issuer
        && terms.googleIssuers.contains(*issuer) && textOf(*claims, u"email") == *email
        && expiresAfter(claims->value(u"exp"), nowMsecs);
}

bool DesktopHandoffListener::phoneResultHolds(const ValueMap &posted, const Terms &terms)
{
    const std::optional<QString> phone = textOf(posted, u"phone");
    const std::optional<QString> verificationId = textOf(posted, u"verificationId");
    const std::optional<QString> smsCode = textOf(posted, u"smsCode");
    // The number must be the very text the hand-off started with, so the same number written with
    // spaces is refused.
    return phone && terms.phone && *phone == *terms.phone && verificationId
        && !verificationId->isEmpty() && verificationId->size() <= 8192 && smsCode
        && isSmsCode(*smsCode);
}

} // namespace parvelo
