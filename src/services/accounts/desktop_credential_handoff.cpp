#include "services/accounts/desktop_credential_handoff.h"

#include "platform/async/completion.h"
#include "platform/auth/auth_exception.h"
#include "platform/clock.h"
#include "platform/url/url_checks.h"
#include "platform/url/url_opener.h"
#include "services/accounts/desktop_handoff_listener.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>
#include <memory>

namespace parvelo {

namespace {

DesktopCredentialHandoff::Environment &environment()
{
    static DesktopCredentialHandoff::Environment shared;
    return shared;
}

bool handoffRunning = false;

/// Holds the process's one in-progress flag for as long as a hand-off runs, however it ends.
class InProgress final
{
public:
    InProgress() { handoffRunning = true; }
    ~InProgress() { handoffRunning = false; }
    InProgress(const InProgress &) = delete;
    InProgress &operator=(const InProgress &) = delete;
};

[[noreturn]] void fail(const char *code, const QString &message = QString())
{
    throw AuthException(QString::fromLatin1(code), message);
}

bool isE164(const QString &phone)
{
    // \A…\z rather than ^…$, which would also take a trailing line break; [0-9], as \d takes
    // every script's digits.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\+[1-9][0-9]{7,14}")));
    return pattern.match(phone).hasMatch();
}

/// 32 bytes from the system's secure source, base64url without padding: 43 characters.
QString drawState()
{
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof words);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

/// The origin as a browser sends it in its Origin header: scheme, host and port when given.
std::optional<QString> originOf(const QUrl &site)
{
    if (!site.isValid() || site.host().isEmpty())
        return std::nullopt;
    QString origin = site.scheme() + QStringLiteral("://") + site.host(QUrl::FullyEncoded);
    if (site.port() != -1)
        origin += u':' + QString::number(site.port());
    // Only an http(s) address may reach the opener.
    if (!webAddress(origin))
        return std::nullopt;
    return origin;
}

/// The page's address. Everything rides in the fragment, which the browser keeps to itself:
/// encoded as a query string would be, with only A-Z a-z 0-9 - . _ ~ left as they are.
QUrl pageAddress(const QString &origin, const DesktopHandoffListener::Terms &terms, quint16 port)
{
    QByteArray fragment;
    const auto add = [&fragment](const char *key, const QString &value) {
        if (!fragment.isEmpty())
            fragment += '&';
        fragment += key;
        fragment += '=';
        fragment += value.toUtf8().toPercentEncoding();
    };
    add("port", QString::number(port));
    add("state", terms.state);
    add("kind", terms.kind);
    add("expires", QString::number(terms.expiresAtMsecs));
    if (terms.phone)
        add("phone", *terms.phone);
    if (terms.expectedEmail)
        add("email", *terms.expectedEmail);
    return QUrl(origin + QStringLiteral("/desktop_auth#") + QString::fromLatin1(fragment),
                QUrl::StrictMode);
}

} // namespace

void DesktopCredentialHandoff::configure(Environment configured)
{
    environment() = std::move(configured);
}

bool DesktopCredentialHandoff::isInProgress()
{
    return handoffRunning;
}

QCoro::Task<ValueMap> DesktopCredentialHandoff::receive(QString kind,
                                                        std::optional<QString> expectedEmail,
                                                        std::optional<QString> phone)
{
    if ((kind != u"google" && kind != u"phone")
        || (kind == u"phone" && !isE164(phone.value_or(QString()))))
        fail("invalid-phone-number");
    if (handoffRunning)
        fail("google-sign-in-in-progress");
    // Everything below is undone by its owner's destructor, whichever way this ends: the
    // timer stops, the listener closes and drops its connections, the flag clears.
    const InProgress inProgress;

    const Environment configured = environment();
    static SystemClock systemClock;
    static SystemTimerFactory systemTimers;
    const Clock &clock = configured.clock ? *configured.clock : systemClock;
    TimerFactory &timers = configured.timers ? *configured.timers : systemTimers;
    const Site site = configured.site ? configured.site() : Site {};
    const std::optional<QString> origin = originOf(site.origin);

    // Nobody may be waiting on the outcome any more when it completes; it is simply dropped.
    Completion<ValueMap> outcome;
    DesktopHandoffListener::Terms terms;
    terms.kind = kind;
    if (expectedEmail)
        terms.expectedEmail = expectedEmail->trimmed();
    terms.phone = phone;
    terms.origin = origin.value_or(QString());
    terms.googleClientId = site.googleClientId;
    terms.googleIssuers = site.googleIssuers;
    terms.state = drawState();
    terms.expiresAtMsecs = (clock.now() + lifetime).msecs();
    auto listener = std::make_unique<DesktopHandoffListener>(terms, clock, outcome);
    if (!listener->listen())
        fail("network-request-failed");

    std::unique_ptr<Timer> expiry(timers.createTimer());
    expiry->setSingleShot(true);
    QObject::connect(expiry.get(), &Timer::timeout, expiry.get(), [outcome] {
        auto open = outcome;
        open.fail(std::make_exception_ptr(AuthException(
            QStringLiteral("desktop-auth-timeout"),
            QStringLiteral("Browser verification expired. Return to the app and try again."))));
    });
    expiry->start(lifetime);

    if (!configured.opener || !origin)
        fail("desktop-browser-unavailable");
    const QUrl page = pageAddress(*origin, terms, listener->port());
    const Completion<bool> opening = share(configured.opener->open(page));
    auto openingWait = opening.waitFor(timers, lifetime);
    const bool openedInTime = co_await openingWait;
    if (!openedInTime)
        fail("desktop-auth-timeout");
    const std::optional<bool> opened = co_await opening;
    if (!opened.value_or(false))
        fail("desktop-browser-unavailable");

    const std::optional<ValueMap> result = co_await outcome;
    co_return ValueMap(result.value_or(ValueMap()));
}

} // namespace parvelo
