/*
 * Signs users in against a REST identity service and holds the resulting session in memory: the
 * user, an ID token with its expiry, and a refresh token. Requests go through post, which turns
 * refusals into AuthException codes; sign-ins then pass to startSession, which adopts the tokens.
 * The members suspend while waiting for the network, so _generation counts session changes, and a
 * result that comes back under an older count is dropped. Changes reach listeners through notify,
 * as queued events. With storage configured, the refresh token is also kept there, and the
 * constructor starts resuming it.
 */
#include "platform/auth/rest_auth_client.h"

#include "platform/async/detach.h"
#include "platform/auth/auth_exception.h"
#include "platform/clock.h"
#include "platform/http/http_client.h"
#include "platform/json.h"
#include "platform/secure_storage/secure_storage.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace parvelo {

namespace {

using Json = nlohmann::json;

// A code without an entry gets the general text at the end; "internal-error" is one of these, so a
// new code needs an entry here to say anything specific to the user.
QString messageFor(const QString &code)
{
    static const std::map<QString, QString> messages = {
        {QStringLiteral("email-already-in-use"),
         QStringLiteral("The email address is already in use by another account.")},
        {QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted.")},
        {QStringLiteral("weak-password"),
         QStringLiteral("The password must be at least 6 characters long.")},
        {QStringLiteral("missing-password"), QStringLiteral("A password is required.")},
        {QStringLiteral("invalid-credential"),
         QStringLiteral("The email address or password is incorrect.")},
        {QStringLiteral("wrong-password"), QStringLiteral("The password is incorrect.")},
        {QStringLiteral("user-not-found"), QStringLiteral("There is no account for this user.")},
        {QStringLiteral("user-disabled"),
         QStringLiteral("This account has been disabled by an administrator.")},
        {QStringLiteral("too-many-requests"),
         QStringLiteral("Too many unsuccessful attempts. Try again later.")},
        {QStringLiteral("network-request-failed"),
         QStringLiteral("The sign-in service could not be reached.")},
        {QStringLiteral("user-token-expired"),
         QStringLiteral("The sign-in is no longer valid. Sign in again.")},
        {QStringLiteral("invalid-user-token"),
         QStringLiteral("The sign-in is no longer valid. Sign in again.")},
        {QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in.")},
        {QStringLiteral("user-mismatch"),
         QStringLiteral("These sign-in details belong to another account.")},
        {QStringLiteral("expired-action-code"), QStringLiteral("This link has expired.")},
        {QStringLiteral("invalid-phone-number"), QStringLiteral("The phone number is not valid.")},
        {QStringLiteral("invalid-verification-id"),
         QStringLiteral("This verification is not valid. Ask for a new code.")},
        {QStringLiteral("session-expired"),
         QStringLiteral("The code has expired. Ask for a new code.")},
        {QStringLiteral("invalid-verification-code"), QStringLiteral("The code is incorrect.")},
        {QStringLiteral("account-exists-with-different-credential"),
         QStringLiteral("An account already exists with this email address. Sign in the way "
                        "you did before.")},
        {QStringLiteral("missing-email"), QStringLiteral("This account has no email address.")},
        {QStringLiteral("invalid-action-code"),
         QStringLiteral("This link is invalid or has already been used.")},
        {QStringLiteral("requires-recent-login"),
         QStringLiteral("This change needs a recent sign-in. Sign in again and retry.")},
        {QStringLiteral("provider-already-linked"),
         QStringLiteral("This sign-in method is already linked to the account.")},
        {QStringLiteral("no-such-provider"),
         QStringLiteral("This sign-in method is not linked to the account.")},
        {QStringLiteral("credential-already-in-use"),
         QStringLiteral("These sign-in details already belong to another account.")},
        {QStringLiteral("verify-email-change-first"),
         QStringLiteral("Change the login email to this address first.")},
        {QStringLiteral("verify-email-first"), QStringLiteral("Verify the login email first.")},
        {QStringLiteral("email-unchanged"), QStringLiteral("This is already the login email.")},
        {QStringLiteral("invalid-credential-kind"),
         QStringLiteral("This kind of sign-in details cannot be used here.")},
    };
    const auto it = messages.find(code);
    return it != messages.end() ? it->second
                                : QStringLiteral("The sign-in service could not finish.");
}

// The code and its text are paired here, so callers name just the code. The one refusal with its
// own wording, the "user-mismatch" in post, builds its exception directly.
AuthException authError(const QString &code)
{
    return AuthException(code, messageFor(code));
}

/// The service's message code, without the detail it may add after " : "
/// ("WEAK_PASSWORD : Password should be …").
QString serverMessageCode(const QString &serverMessage)
{
    // The separator includes both spaces, so a message without " : " comes back whole and an empty
    // message stays empty.
    return serverMessage.section(QStringLiteral(" : "), 0, 0).trimmed();
}

/// The client's code for the service's message code.
QString codeForServerMessage(const QString &messageCode)
{
    // Several service codes share one client code. TOKEN_EXPIRED and USER_NOT_FOUND both become
    // "user-token-expired", and the two invalid tokens become "invalid-user-token"; endsSession
    // acts on those results, so changing a row here can change which refusals sign the user out.
    static const std::map<QString, QString> codes = {
        {QStringLiteral("EMAIL_EXISTS"), QStringLiteral("email-already-in-use")},
        {QStringLiteral("INVALID_EMAIL"), QStringLiteral("invalid-email")},
        {QStringLiteral("WEAK_PASSWORD"), QStringLiteral("weak-password")},
        {QStringLiteral("MISSING_PASSWORD"), QStringLiteral("missing-password")},
        {QStringLiteral("INVALID_LOGIN_CREDENTIALS"), QStringLiteral("invalid-credential")},
        {QStringLiteral("INVALID_PASSWORD"), QStringLiteral("wrong-password")},
        {QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("user-not-found")},
        {QStringLiteral("USER_DISABLED"), QStringLiteral("user-disabled")},
        {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), QStringLiteral("too-many-requests")},
        {QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("user-token-expired")},
        {QStringLiteral("USER_NOT_FOUND"), QStringLiteral("user-token-expired")},
        {QStringLiteral("INVALID_ID_TOKEN"), QStringLiteral("invalid-user-token")},
        {QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("invalid-user-token")},
        {QStringLiteral("EXPIRED_OOB_CODE"), QStringLiteral("expired-action-code")},
        {QStringLiteral("INVALID_OOB_CODE"), QStringLiteral("invalid-action-code")},
        {QStringLiteral("INVALID_PHONE_NUMBER"), QStringLiteral("invalid-phone-number")},
        {QStringLiteral("INVALID_SESSION_INFO"), QStringLiteral("invalid-verification-id")},
        {QStringLiteral("SESSION_EXPIRED"), QStringLiteral("session-expired")},
        {QStringLiteral("INVALID_CODE"), QStringLiteral("invalid-verification-code")},
        {QStringLiteral("INVALID_IDP_RESPONSE"), QStringLiteral("invalid-credential")},
        {QStringLiteral("MISSING_EMAIL"), QStringLiteral("missing-email")},
        {QStringLiteral("CREDENTIAL_TOO_OLD_LOGIN_AGAIN"), QStringLiteral("requires-recent-login")},
        {QStringLiteral("PROVIDER_ALREADY_LINKED"), QStringLiteral("provider-already-linked")},
        {QStringLiteral("NO_SUCH_PROVIDER"), QStringLiteral("no-such-provider")},
        {QStringLiteral("FEDERATED_USER_ID_ALREADY_LINKED"),
         QStringLiteral("credential-already-in-use")},
        {QStringLiteral("PHONE_NUMBER_EXISTS"), QStringLiteral("credential-already-in-use")},
        {QStringLiteral("VERIFY_EMAIL_CHANGE_FIRST"), QStringLiteral("verify-email-change-first")},
        {QStringLiteral("VERIFY_EMAIL_FIRST"), QStringLiteral("verify-email-first")},
        {QStringLiteral("EMAIL_UNCHANGED"), QStringLiteral("email-unchanged")},
    };
    const auto it = codes.find(messageCode);
    // An unknown or empty code becomes "internal-error", which endsSession does not count, so an
    // unfamiliar refusal leaves the session standing.
    return it != codes.end() ? it->second : QStringLiteral("internal-error");
}

// A missing key and a value that is not a string both give an empty string, so callers need one
// emptiness test for either case.
QString jsonText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

// An empty string counts as absent, so the optional fields of AuthUser hold either real text or
// nothing.
std::optional<QString> optionalText(const Json &json, const char *key)
{
    const QString text = jsonText(json, key);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The lifetime is read as decimal text: "3600" gives 3600 seconds. Missing, unparsable, zero or
// negative text gives 0, so the token counts as expired on arrival and the next getIdToken fetches
// another. The key differs by endpoint: "expiresIn" for accounts, "expires_in" for the token
// endpoint.
std::chrono::seconds expiresIn(const Json &reply, const char *key)
{
    bool ok = false;
    const qint64 seconds = jsonText(reply, key).toLongLong(&ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 0);
}

// Built outside the coroutines: g++ 12 rejects brace-initialised JSON inside them.
Json passwordRequest(const QString &email, const QString &password)
{
    return {{"email", email.toStdString()},
            {"password", password.toStdString()},
            {"returnSecureToken", true}};
}

/// The sign-in request that proves a credential: the method and its body.
struct CredentialRequest
{
    // The part that accountsUrl puts after "/accounts:".
    QString method;
    Json body;
    // Makes the caller pass IdentityProviderSignIn to post, which then reports EMAIL_EXISTS as an
    // account that signs in another way.
    bool identityProvider = false;
};

/// A re-authentication asks the service never to make an account for the credential.
CredentialRequest credentialRequest(const AuthCredential &credential, bool reauthentication)
{
    // Password leaves the switch for the return at the end, so the function has a return after the
    // switch as well as in its cases.
    switch (credential.kind) {
    case AuthCredential::Kind::Password:
        break;
    case AuthCredential::Kind::Phone: {
        Json body = {{"sessionInfo", credential.verificationId.toStdString()},
                     {"code", credential.smsCode.toStdString()}};
        // Each kind that could make an account has its own switch against it: "operation" for a
        // phone, "autoCreate" for Google. A password sign-in makes none, so it needs no flag.
        if (reauthentication)
            body["operation"] = "REAUTH";
        return {QStringLiteral("signInWithPhoneNumber"), std::move(body), false};
    }
    case AuthCredential::Kind::Google: {
        // The service takes the provider's answer as form text inside the JSON, such as
        // "id_token=abc&providerId=google.com", so it is encoded here before it becomes a JSON
        // string.
        QUrlQuery postBody;
        postBody.addQueryItem(QStringLiteral("id_token"), credential.idToken);
        postBody.addQueryItem(QStringLiteral("providerId"), QStringLiteral("google.com"));
        Json body = {{"postBody", postBody.toString(QUrl::FullyEncoded).toStdString()},
                     {"requestUri", "http://127.0.0.1"},
                     {"returnSecureToken", true}};
        if (reauthentication)
            body["autoCreate"] = false;
        return {QStringLiteral("signInWithIdp"), std::move(body), true};
    }
    }
    return {QStringLiteral("signInWithPassword"),
            passwordRequest(credential.email, credential.password), false};
}

/// The request that adds the credential's method to the signed-in account, or with
/// `replacePhone` puts a phone credential's number in place of the account's; the caller adds
/// the ID token that names the account.
CredentialRequest changeRequest(const AuthCredential &credential, bool replacePhone)
{
    // The replacePhone flag has an effect for a phone credential alone; with another kind the
    // result is a plain link, which is why updatePhoneNumber checks the kind before calling.
    switch (credential.kind) {
    case AuthCredential::Kind::Password:
        break;
    case AuthCredential::Kind::Phone: {
        // Linking reuses the sign-in body. The ID token that postForUser adds later is what turns
        // it from a sign-in into a change of the signed-in account.
        CredentialRequest request = credentialRequest(credential, false);
        if (replacePhone)
            request.body["operation"] = "UPDATE";
        return request;
    }
    case AuthCredential::Kind::Google: {
        CredentialRequest request = credentialRequest(credential, false);
        // A taken address refuses the link as "email-already-in-use", not as the sign-in's
        // "sign in the way you did before".
        request.identityProvider = false;
        return request;
    }
    }
    // A password is linked by setting the email and password on the account through "update",
    // since the sign-in method for passwords cannot add one.
    return {QStringLiteral("update"), passwordRequest(credential.email, credential.password),
            false};
}

Json emailChangeRequest(const QString &newEmail)
{
    return {{"requestType", "VERIFY_AND_CHANGE_EMAIL"}, {"newEmail", newEmail.toStdString()}};
}

Timestamp secondsClaim(const ValueMap &claims, QStringView key)
{
    // Token times are in seconds and Timestamp takes milliseconds: 1700000000 becomes
    // 1700000000000. A claim that yields no integer reads as 0.
    return Timestamp::fromMSecs(claims.value(key).toInt().value_or(0) * 1000);
}

Q_LOGGING_CATEGORY(keptSessionLog, "parvelo.auth.session")

Json refreshRequest(const QString &refreshToken)
{
    // The token endpoint uses snake_case names, in its reply too ("id_token", "refresh_token"),
    // unlike the camelCase of the accounts methods. Code that reads a reply must match the
    // endpoint it came from.
    return {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken.toStdString()}};
}

// The service name is stored beside the token so that keptRefreshToken can turn down an entry made
// for another service.
QString keptEntry(const QString &service, const QString &refreshToken)
{
    const Json entry
        = {{"service", service.toStdString()}, {"refreshToken", refreshToken.toStdString()}};
    return QString::fromStdString(entry.dump());
}

/// The refresh token of a kept entry made for `service`; empty when it belongs to another
/// service or is not an entry at all.
QString keptRefreshToken(const QString &entry, const QString &service)
{
    // Text that does not parse, JSON that is not an object and a foreign service name all end in
    // an empty result, which restoreSession treats as an entry to clear.
    Json json;
    try {
        json = Json::parse(entry.toStdString());
    } catch (const Json::exception &) {
        return {};
    }
    if (!json.is_object() || jsonText(json, "service") != service)
        return {};
    return jsonText(json, "refreshToken");
}

/// The service's answers that end a session for good: the account is disabled or gone, or the
/// token was revoked or never existed.
bool endsSession(const QString &code)
{
    // Codes such as "network-request-failed" or "too-many-requests" are left out on purpose of the
    // test: they say nothing about the session, and counting them would sign a user out for being
    // offline.
    return code == QStringLiteral("user-disabled") || code == QStringLiteral("user-token-expired")
        || code == QStringLiteral("invalid-user-token");
}

} // namespace

RestAuthClient::RestAuthClient(Settings settings, QObject *parent)
    : QObject(parent)
    , _settings(std::move(settings))
{
    // No writer is running yet. Without this, keepSession would take one to be busy and leave its
    // wish for a loop that does not exist.
    _keptIdle.complete();
    if (keepsSessions()) {
        // Set before restoreSession starts, because a QCoro task runs at once up to its first
        // suspension, and because listeners registered from now on must wait for the outcome.
        _restoring = true;
        detach(restoreSession());
    }
}

// There is one entry under this name. Under a changed name the entries already stored would not be
// found, and those users would have to sign in again.
QString RestAuthClient::keptSessionKey()
{
    return QStringLiteral("auth-session-v1");
}

bool RestAuthClient::keepsSessions() const
{
    // Both the storage and a service name are needed; otherwise nothing is read or written and the
    // session lasts as long as this object.
    return _settings.sessionKeeping.storage && !_settings.sessionKeeping.service.isEmpty();
}

QCoro::Task<> RestAuthClient::restoreSession()
{
    // The client can be destroyed while this coroutine is suspended, so each wait is followed by a
    // test of this pointer before any member is touched.
    const QPointer<RestAuthClient> self(this);
    // startSession and clearSession both raise the count, so a difference later on means that the
    // session was decided elsewhere.
    const quint64 generation = _generation;
    SecureStorage *storage = _settings.sessionKeeping.storage;
    const QString service = _settings.sessionKeeping.service;
    // Set when the kept entry can never be used: it is cleared.
    bool unusable = false;
    // Stays empty when nothing is kept or when the read failed; in both cases the network step
    // below is skipped.
    std::optional<QString> entry;
    try {
        auto reading = storage->read(keptSessionKey());
        entry = co_await reading;
    } catch (const SecureStorageError &e) {
        // A locked or unreachable keychain may hold it next time; a damaged entry never will.
        unusable = e.kind() == SecureStorageError::Kind::Damaged;
        qCWarning(keptSessionLog, "The kept sign-in could not be read: %s",
                  qPrintable(e.message()));
    } catch (const std::exception &e) {
        // Nobody may wait for ever on the outcome.
        qCWarning(keptSessionLog, "The kept sign-in could not be read: %s", e.what());
    }
    if (!self)
        co_return;
    QString refreshToken;
    // If a sign-in or sign-out happened during the read, the entry is ignored: the token stays
    // empty and no request is made for it.
    if (entry && generation == _generation) {
        refreshToken = keptRefreshToken(*entry, service);
        unusable = refreshToken.isEmpty();
    }
    // These locals collect the whole session first. The members are set together further down, so
    // a failure halfway leaves no half-restored session.
    std::optional<AuthUser> user;
    QString idToken;
    Timestamp expiry;
    if (!refreshToken.isEmpty()) {
        try {
            auto refreshing = post(tokenUrl(), refreshRequest(refreshToken));
            const Json reply = co_await refreshing;
            // This test has to come before now(), which reads the settings of this object.
            if (!self)
                co_return;
            idToken = jsonText(reply, "id_token");
            expiry = now() + expiresIn(reply, "expires_in");
            // The service may replace the refresh token with each use. The new one is taken when
            // present; otherwise the old one stays in use.
            if (const QString rotated = jsonText(reply, "refresh_token"); !rotated.isEmpty())
                refreshToken = rotated;
            // Caught just below. "internal-error" does not end a session, so the kept entry
            // survives for the next start.
            if (idToken.isEmpty())
                throw authError(QStringLiteral("internal-error"));
            auto lookingUp = lookup(idToken);
            // The user is set as the last step, so a value here means that the refresh and the
            // lookup both worked.
            user = co_await lookingUp;
        } catch (const AuthException &e) {
            // Without an answer (no network) the sign-in stays kept for the next start.
            unusable = endsSession(e.code());
            qCWarning(keptSessionLog, "The kept sign-in was not resumed: %s", qPrintable(e.code()));
        }
        if (!self)
            co_return;
    }
    // A sign-in or sign-out meanwhile decided the session, and what is kept, itself.
    if (generation == _generation) {
        // Raising the count also makes any other work that began before this moment give way to
        // the resumed session.
        if (user) {
            ++_generation;
            _user = user;
            _idToken = idToken;
            _idTokenExpiry = expiry;
            _refreshToken = refreshToken;
            // Written back because the refresh token may have been replaced a moment ago; the
            // stored one could then be out of date.
            keepSession();
        } else if (unusable) {
            // No session was adopted, so _refreshToken is still empty and this call asks for the
            // entry to be removed.
            keepSession();
        }
    }
    _restoring = false;
    // A resumed user counts as a change of everything. Otherwise the mask is 0, which matches no
    // listener's interests and reaches just those still waiting for their first event.
    notify(user && _user == user ? AuthState | IdToken | UserData : 0u);
}

void RestAuthClient::keepSession()
{
    if (!keepsSessions())
        return;
    // The wish has three states: no value means nothing to do, an empty string means remove the
    // entry, and other text is the entry to write.
    _keptWanted = _refreshToken.isEmpty()
        ? QString()
        : keptEntry(_settings.sessionKeeping.service, _refreshToken);
    // A writer is already running and takes the new wish on its next turn. Starting a second one
    // could let an older write finish after a newer one.
    if (!_keptIdle.isDone())
        return;
    // Must be renewed before the writer starts, because the writer copies it on entry and
    // completes that copy at its end.
    _keptIdle = Completion<> {};
    detach(writeKeptSession());
}

QCoro::Task<> RestAuthClient::writeKeptSession()
{
    const QPointer<RestAuthClient> self(this);
    SecureStorage *storage = _settings.sessionKeeping.storage;
    // A local copy, so that waiters can still be released after the client is gone.
    const Completion<> idle = _keptIdle;
    // Only the newest wish is written: a sign-out during the write of a sign-in removes it
    // right after.
    while (self && _keptWanted) {
        // The wish is taken out before the write begins. One set during the write is then seen by
        // the loop test instead of being wiped afterwards.
        const QString entry = *std::exchange(_keptWanted, std::nullopt);
        try {
            if (entry.isEmpty()) {
                auto removing = storage->remove(keptSessionKey());
                co_await removing;
            } else {
                auto writing = storage->write(keptSessionKey(), entry);
                co_await writing;
            }
        } catch (const SecureStorageError &e) {
            // A failed update is logged and not tried again; the session in memory is unaffected,
            // and the next keepSession makes a fresh attempt.
            qCWarning(keptSessionLog, "The kept sign-in could not be updated: %s",
                      qPrintable(e.message()));
        }
    }
    // Nothing suspends between the last test of the wish and this line, so no wish can slip in
    // unseen. The second copy is there because the first is const.
    Completion<> done = idle;
    done.complete();
}

QCoro::Task<> RestAuthClient::whenSessionKept()
{
    // Copied because keepSession replaces the member for each new writer. The wait covers the
    // writer running now, including wishes it picks up on the way.
    const Completion<> idle = _keptIdle;
    co_await idle;
}

RestAuthClient::~RestAuthClient() = default;

Timestamp RestAuthClient::now() const
{
    // Used when the settings bring no clock. Expiry times are both set and tested through this
    // method, so they rest on the same clock.
    static const SystemClock systemClock;
    return (_settings.clock ? *_settings.clock : systemClock).now();
}

QUrl RestAuthClient::accountsUrl(const QString &method) const
{
    // Trailing slashes are dropped so that the base may be configured either way: a path of "/v1/"
    // or "/v1" with "lookup" gives "/v1/accounts:lookup".
    QUrl url = _settings.identityToolkitUrl;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/accounts:") + method);
    return url;
}

QUrl RestAuthClient::tokenUrl() const
{
    // Same handling of slashes as in accountsUrl: "/v1/" and "/v1" both give "/v1/token".
    QUrl url = _settings.secureTokenUrl;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/token"));
    return url;
}

// The arguments are taken by value because they must outlive the caller's expressions while the
// request is under way.
QCoro::Task<Json> RestAuthClient::post(QUrl url, Json body, unsigned kind)
{
    if (!_settings.apiKey.isEmpty()) {
        // Started from the URL's own query, so parameters already configured there are kept beside
        // the key.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("key"), _settings.apiKey);
        url.setQuery(query);
    }
    HttpClient &http = _settings.http ? *_settings.http : HttpClient::shared();
    const HttpResult result = co_await http.postJson(
        url, {}, QByteArray::fromStdString(body.dump()), _settings.timeLimit);
    // From here on no member is used, so callers such as restoreSession may find the client gone
    // and still get a result or an exception.
    if (!result.isReply())
        throw authError(QStringLiteral("network-request-failed"));
    Json reply;
    // Parsed before the status is looked at, because refusals carry their code in a JSON body too.
    // An HTML error page from a proxy therefore ends as "internal-error", whatever its status.
    try {
        reply = Json::parse(result.reply.body.toStdString());
    } catch (const Json::exception &) {
        throw authError(QStringLiteral("internal-error"));
    }
    if (!reply.is_object())
        throw authError(QStringLiteral("internal-error"));
    if (result.reply.status < 200 || result.reply.status > 299) {
        QString serverMessage;
        // A refusal is expected as {"error": {"message": "EMAIL_EXISTS"}}. Any other shape leaves
        // the message empty, which becomes "internal-error".
        if (const auto error = reply.find("error"); error != reply.end() && error->is_object())
            serverMessage = jsonText(*error, "message");
        // The special cases must come before the table. During a re-authentication, USER_NOT_FOUND
        // would otherwise turn into "user-token-expired", and forSession would sign the user out
        // over a wrong credential.
        const QString key = serverMessageCode(serverMessage);
        // While re-authenticating, no account for the credential means the credential is
        // another user's than the one signed in (the proof never makes one).
        if ((kind & Reauthentication) && key == QStringLiteral("USER_NOT_FOUND"))
            throw AuthException(QStringLiteral("user-mismatch"),
                                QStringLiteral("Your sign-in session changed. Close this dialog "
                                               "and sign in again."));
        // The address belongs to an account that signs in another way; nothing is merged.
        if ((kind & IdentityProviderSignIn) && key == QStringLiteral("EMAIL_EXISTS"))
            throw authError(QStringLiteral("account-exists-with-different-credential"));
        throw authError(codeForServerMessage(key));
    }
    co_return reply;
}

QCoro::Task<AuthUser> RestAuthClient::lookup(QString idToken)
{
    Json request = Json::object();
    request["idToken"] = idToken.toStdString();
    const Json reply = co_await post(accountsUrl(QStringLiteral("lookup")), std::move(request));
    const auto users = reply.find("users");
    // No record for a token means that the account is gone. The code chosen ends the session when
    // the call runs under forSession, and makes restoreSession clear the kept entry.
    if (users == reply.end() || !users->is_array() || users->empty() || !(*users)[0].is_object())
        throw authError(QStringLiteral("user-token-expired"));
    const Json &record = (*users)[0];
    AuthUser user;
    user.uid = jsonText(record, "localId");
    user.email = optionalText(record, "email");
    // A record without the flag counts as unverified.
    user.emailVerified = record.value("emailVerified", false);
    user.phoneNumber = optionalText(record, "phoneNumber");
    if (const auto providers = record.find("providerUserInfo");
        providers != record.end() && providers->is_array()) {
        // Entries keep the service's order, and comparing two AuthUser values compares that order
        // too, so a reordered list counts as a change in reload.
        for (const Json &provider : *providers) {
            if (!provider.is_object())
                continue;
            AuthProviderInfo info;
            info.providerId = jsonText(provider, "providerId");
            info.email = optionalText(provider, "email");
            info.phoneNumber = optionalText(provider, "phoneNumber");
            user.providerData.append(std::move(info));
        }
    }
    co_return user;
}

QCoro::Task<AuthUser> RestAuthClient::startSession(Json reply)
{
    const QString idToken = jsonText(reply, "idToken");
    const QString refreshToken = jsonText(reply, "refreshToken");
    // Taken before the lookup below, so the time spent on it does not lengthen the token's life.
    const Timestamp expiry = now() + expiresIn(reply, "expiresIn");
    // Checked before the count is raised: an incomplete reply leaves the present session and its
    // running requests undisturbed.
    if (idToken.isEmpty() || refreshToken.isEmpty())
        throw authError(QStringLiteral("internal-error"));
    // Raised before the lookup, so the latest sign-in wins. If one takes 5 and a second takes 6
    // while the first is waiting, the first finds 5 against 6 and gives up.
    const quint64 generation = ++_generation;
    AuthUser user = co_await lookup(idToken);
    // A second sign-in or a sign-out that ran meanwhile wins.
    if (generation != _generation)
        throw authError(QStringLiteral("user-token-expired"));
    // Must be worked out before _user is overwritten. Nobody to A and A to B count as a change;
    // signing in again as A does not.
    const bool uidChanged = !_user || _user->uid != user.uid;
    _user = user;
    _idToken = idToken;
    _idTokenExpiry = expiry;
    _refreshToken = refreshToken;
    // The restore, if still under way, has lost to this sign-in.
    _restoring = false;
    // Comes after _refreshToken is set, because the entry is built from that member.
    keepSession();
    // A repeated sign-in of the same user leaves authStateChanges listeners alone but still tells
    // the other two kinds about the new token.
    notify((uidChanged ? AuthState : 0u) | IdToken | UserData);
    co_return user;
}

QCoro::Task<AuthUser> RestAuthClient::createUserWithEmailAndPassword(QString email,
                                                                     QString password)
{
    // The signUp reply carries the same token fields as a sign-in, so a new account is signed in
    // by the same path.
    Json reply
        = co_await post(accountsUrl(QStringLiteral("signUp")), passwordRequest(email, password));
    co_return co_await startSession(std::move(reply));
}

QCoro::Task<AuthUser> RestAuthClient::signInWithEmailAndPassword(QString email, QString password)
{
    auto signingIn = signInWithCredential(
        AuthCredential::emailAndPassword(std::move(email), std::move(password)));
    co_return co_await signingIn;
}

QCoro::Task<AuthUser> RestAuthClient::signInWithCredential(AuthCredential credential)
{
    const CredentialRequest request = credentialRequest(credential, false);
    // The kind changes how a refusal is reported, not what is sent.
    auto signingIn = post(accountsUrl(request.method), request.body,
                          request.identityProvider ? IdentityProviderSignIn : AccountRequest);
    Json reply = co_await signingIn;
    co_return co_await startSession(std::move(reply));
}

QCoro::Task<> RestAuthClient::reauthenticateWithCredential(AuthCredential credential)
{
    if (!_user)
        throw authError(QStringLiteral("no-current-user"));
    // Count and uid are taken before the first wait; the reply is judged against the session that
    // asked.
    const quint64 generation = _generation;
    const QString uid = _user->uid;
    const CredentialRequest request = credentialRequest(credential, true);
    const unsigned kind
        = Reauthentication | (request.identityProvider ? IdentityProviderSignIn : AccountRequest);
    // If the user signs out or another signs in meanwhile, forSession throws, and the tokens in
    // the reply are not adopted.
    auto signingIn = forSession(post(accountsUrl(request.method), request.body, kind), generation);
    const Json reply = co_await signingIn;
    // Adopting another account's tokens here would sign that account in unasked.
    if (jsonText(reply, "localId") != uid)
        throw authError(QStringLiteral("user-mismatch"));
    const QString idToken = jsonText(reply, "idToken");
    const QString refreshToken = jsonText(reply, "refreshToken");
    // All checks are done before any member changes, which is what leaves the session as it was
    // after a failure.
    if (idToken.isEmpty() || refreshToken.isEmpty())
        throw authError(QStringLiteral("internal-error"));
    // A token refresh still on its way belongs to the older proof: it must not overwrite this.
    ++_generation;
    _idToken = idToken;
    _idTokenExpiry = now() + expiresIn(reply, "expiresIn");
    _refreshToken = refreshToken;
    keepSession();
    // The user is the same and was not fetched again, so the event is for the token alone and
    // authStateChanges listeners hear nothing.
    notify(IdToken);
}

QCoro::Task<Json> RestAuthClient::postForUser(QString method, Json body, quint64 generation)
{
    // The caller must have checked that somebody is signed in. The task runs at once up to its
    // first wait, so that check still holds here.
    const QString uid = _user->uid;
    // This may refresh the token over the network. A refresh does not raise the count, so it does
    // not trip the test that follows.
    auto tokening = getIdToken(false);
    const QString token = co_await tokening;
    // The token must name the account the caller meant: a sign-in meanwhile ends the request.
    if (generation != _generation || !_user || _user->uid != uid)
        throw authError(QStringLiteral("user-token-expired"));
    body["idToken"] = token.toStdString();
    // Sent under the caller's count, so a refusal that revokes the token ends the session it
    // belongs to and no later one.
    auto posting = forSession(post(accountsUrl(method), std::move(body)), generation);
    co_return co_await posting;
}

QCoro::Task<AuthUser> RestAuthClient::changeAccount(QString method, Json body)
{
    if (!_user)
        throw authError(QStringLiteral("no-current-user"));
    const quint64 generation = _generation;
    const QString uid = _user->uid;
    auto changing = postForUser(method, std::move(body), generation);
    const Json reply = co_await changing;
    const QString idToken = jsonText(reply, "idToken");
    // The reply must name the same account and bring a new ID token; otherwise nothing is adopted.
    if (jsonText(reply, "localId") != uid || idToken.isEmpty())
        throw authError(QStringLiteral("internal-error"));
    // The account changed: a token refresh still on its way describes it as it was and must
    // not overwrite the token that says what it is now.
    const quint64 changed = ++_generation;
    _idToken = idToken;
    _idTokenExpiry = now() + expiresIn(reply, "expiresIn");
    std::optional<AuthException> failure;
    try {
        // Uses the count raised just above. With the earlier one, forSession would reject every
        // answer.
        auto lookingUp = forSession(lookup(idToken), changed);
        const AuthUser user = co_await lookingUp;
        _user = user;
    } catch (const AuthException &e) {
        failure = e;
    }
    // When the lookup's refusal ended the session, clearSession has raised the count and listeners
    // were told already; the test on it avoids a second event.
    if (failure) {
        // The change was made: the new token stands even though the user could not be read.
        if (changed == _generation)
            notify(IdToken);
        throw *failure;
    }
    notify(IdToken | UserData);
    // A copy is returned because co_return would move the user out of the member.
    co_return AuthUser(*_user);
}

QCoro::Task<AuthUser> RestAuthClient::linkWithCredential(AuthCredential credential)
{
    const CredentialRequest request = changeRequest(credential, false);
    auto linking = changeAccount(request.method, request.body);
    co_return co_await linking;
}

QCoro::Task<> RestAuthClient::updatePhoneNumber(AuthCredential phoneCredential)
{
    // Without this check another kind of credential would be linked to the account instead of
    // replacing the phone number.
    if (phoneCredential.kind != AuthCredential::Kind::Phone)
        throw authError(QStringLiteral("invalid-credential-kind"));
    const CredentialRequest request = changeRequest(phoneCredential, true);
    auto updating = changeAccount(request.method, request.body);
    co_await updating;
}

QCoro::Task<> RestAuthClient::verifyBeforeUpdateEmail(QString newEmail)
{
    if (!_user)
        throw authError(QStringLiteral("no-current-user"));
    // The user held here keeps the old address. The new one shows up when the data is fetched
    // again after the link was opened.
    auto sending
        = postForUser(QStringLiteral("sendOobCode"), emailChangeRequest(newEmail), _generation);
    co_await sending;
}

QCoro::Task<> RestAuthClient::sendPasswordResetEmail(QString email)
{
    // Needs no ID token and works with nobody signed in. It bypasses forSession, so a refusal here
    // does not touch a session.
    Json request = Json::object();
    request["requestType"] = "PASSWORD_RESET";
    request["email"] = email.toStdString();
    co_await post(accountsUrl(QStringLiteral("sendOobCode")), std::move(request));
}

QCoro::Task<> RestAuthClient::sendEmailVerification()
{
    // Throws "no-current-user" when nobody is signed in, so there is no separate check.
    const QString token = co_await getIdToken(false);
    Json request = Json::object();
    request["requestType"] = "VERIFY_EMAIL";
    request["idToken"] = token.toStdString();
    co_await post(accountsUrl(QStringLiteral("sendOobCode")), std::move(request));
}

// Ties a request to the session it was made for. The task passed in is already running; this waits
// for it and then decides whether its outcome still counts.
template<typename T>
QCoro::Task<T> RestAuthClient::forSession(QCoro::Task<T> request, quint64 generation)
{
    std::optional<T> reply;
    // Kept whole: some refusals carry a text of their own.
    std::optional<AuthException> failure;
    try {
        reply = co_await request;
    } catch (const AuthException &e) {
        failure = e;
    }
    if (failure) {
        // The session is ended before the exception goes on, so the caller that catches it already
        // sees nobody signed in. The count keeps a late refusal from ending a newer session.
        endSessionIfRevoked(failure->code(), generation);
        throw *failure;
    }
    // A good reply for a replaced session is thrown away. Callers rely on this: after a normal
    // return they may write to the members without testing the count again.
    if (generation != _generation)
        throw authError(QStringLiteral("user-token-expired"));
    co_return std::move(*reply);
}

QCoro::Task<> RestAuthClient::reload()
{
    // Taken before the token is fetched, so a sign-in during that wait is noticed as well.
    const quint64 generation = _generation;
    const QString token = co_await getIdToken(false);
    auto lookingUp = forSession(lookup(token), generation);
    const std::optional<AuthUser> user = co_await lookingUp;
    // An unchanged user raises no event, whichever fields were fetched again.
    if (_user != user) {
        _user = user;
        notify(UserData);
    }
}

QCoro::Task<> RestAuthClient::signOut()
{
    // Also during a restore: the kept sign-in must not come back after a sign-out.
    if (_user) {
        clearSession();
        notify(AuthState | IdToken | UserData);
    } else if (_restoring) {
        // Nobody was signed in yet, so there is no change to report; the mask 0 gives listeners
        // waiting on the restore their first answer, "nobody".
        clearSession();
        notify(0u);
    }
    // The stored entry is removed by a separate writer that may still be running; whenSessionKept
    // waits for it.
    co_return;
}

void RestAuthClient::clearSession()
{
    // Makes requests still under way fail in forSession instead of writing tokens back into the
    // cleared session.
    ++_generation;
    _user.reset();
    _idToken.clear();
    _refreshToken.clear();
    _idTokenExpiry = {};
    _restoring = false;
    // Called after _refreshToken is cleared, which turns the wish into a removal. Telling
    // listeners is left to the callers, whose masks differ.
    keepSession();
}

void RestAuthClient::endSessionIfRevoked(const QString &code, quint64 generation)
{
    // The test on the user keeps a second refusal of the same kind from raising another sign-out
    // event.
    if (endsSession(code) && generation == _generation && _user) {
        clearSession();
        notify(AuthState | IdToken | UserData);
    }
}

bool RestAuthClient::cachedTokenIsFresh() const
{
    // The margin makes a token stale before it really expires, leaving time for the request that
    // uses it. With a margin of five minutes, say, a token that expires at 12:00 is refreshed from
    // 11:55 on.
    return !_idToken.isEmpty() && now() + refreshMargin < _idTokenExpiry;
}

QCoro::Task<QString> RestAuthClient::getIdToken(bool forceRefresh)
{
    if (!_user)
        throw authError(QStringLiteral("no-current-user"));
    // QCoro 0.8 moves from an lvalue given to co_return: hand out a copy of the member.
    if (!forceRefresh && cachedTokenIsFresh())
        co_return QString(_idToken);

    // The count is not raised by a refresh, so calls that overlap can each finish; the last reply
    // to arrive sets the cached token.
    const quint64 generation = _generation;
    auto refreshing = forSession(post(tokenUrl(), refreshRequest(_refreshToken)), generation);
    const Json reply = co_await refreshing;
    const QString idToken = jsonText(reply, "id_token");
    if (idToken.isEmpty())
        throw authError(QStringLiteral("internal-error"));
    _idToken = idToken;
    _idTokenExpiry = now() + expiresIn(reply, "expires_in");
    // Stored again just when the refresh token really changed, which spares a write to storage at
    // every refresh.
    if (const QString refreshToken = jsonText(reply, "refresh_token");
        !refreshToken.isEmpty() && refreshToken != _refreshToken) {
        _refreshToken = refreshToken;
        keepSession();
    }
    // Sent for a forced refresh as well as for one due to expiry; authStateChanges listeners are
    // not included in this mask.
    notify(IdToken | UserData);
    co_return QString(_idToken);
}

QCoro::Task<IdTokenResult> RestAuthClient::getIdTokenResult(bool forceRefresh)
{
    IdTokenResult result;
    result.token = co_await getIdToken(forceRefresh);
    // A token has the form header.payload.signature, so anything but three parts cannot be read.
    const QList<QByteArray> parts = result.token.toLatin1().split('.');
    if (parts.size() != 3)
        throw authError(QStringLiteral("internal-error"));
    // Token parts are base64url without padding. By default Qt skips characters outside the
    // alphabet; the abort option makes such a payload fail instead.
    const auto payload = QByteArray::fromBase64Encoding(
        parts[1],
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
            | QByteArray::AbortOnBase64DecodingErrors);
    // Bad base64 and bad JSON both leave this without a map, so the one test below covers them
    // together with a payload that is not an object.
    Value claims;
    try {
        claims = payload ? decodeJson(payload.decoded) : Value();
    } catch (const FormatError &) { }
    if (!claims.isMap())
        throw authError(QStringLiteral("internal-error"));
    result.claims = claims.map();
    result.authTime = secondsClaim(result.claims, u"auth_time");
    result.issuedAtTime = secondsClaim(result.claims, u"iat");
    result.expirationTime = secondsClaim(result.claims, u"exp");
    co_return result;
}

QCoro::Task<QString> RestAuthClient::currentIdToken(bool forceRefresh)
{
    // Unlike getIdToken, an empty token and not an exception reports that nobody is signed in, as
    // IdTokenSource promises its callers.
    if (!_user)
        co_return QString();
    co_return co_await getIdToken(forceRefresh);
}

Subscription RestAuthClient::authStateChanges(UserCallback callback)
{
    // The three masks are nested: each wider stream adds one bit, so its listeners also get what
    // the narrower ones get.
    return listen(AuthState, std::move(callback));
}

Subscription RestAuthClient::idTokenChanges(UserCallback callback)
{
    return listen(AuthState | IdToken, std::move(callback));
}

Subscription RestAuthClient::userChanges(UserCallback callback)
{
    return listen(AuthState | IdToken | UserData, std::move(callback));
}

Subscription RestAuthClient::listen(unsigned changes, UserCallback callback)
{
    // The number is the listener's identity from here on. Queued events look it up again and do
    // not hold a reference to the map entry.
    const quint64 id = _nextListenerId++;
    // During a restore the listener is marked as waiting, and the first notify after it serves it,
    // whatever the mask.
    _listeners.emplace(id, Listener {changes, std::move(callback), _restoring});
    // Until the kept sign-in is decided, "nobody" would be a wrong first answer.
    if (_restoring)
        return subscriptionFor(id);
    // The first event (the current user) also arrives later, never inside this call.
    const std::optional<AuthUser> current = _user;
    // Queued on this object, so the event is dropped when the client is destroyed first. The
    // lookup by number drops it when the subscription has ended.
    QMetaObject::invokeMethod(
        this,
        [this, id, current] {
            if (const auto it = _listeners.find(id); it != _listeners.end())
                it->second.callback(current);
        },
        Qt::QueuedConnection);
    return subscriptionFor(id);
}

Subscription RestAuthClient::subscriptionFor(quint64 id)
{
    // A Subscription may outlive the client; ending it then does nothing.
    QPointer<RestAuthClient> self(this);
    return Subscription([self, id] {
        if (self)
            self->_listeners.erase(id);
    });
}

void RestAuthClient::notify(unsigned changes)
{
    // One snapshot serves this whole round. If the session changes again before the event loop
    // runs, each event still shows the user of its own moment.
    const std::optional<AuthUser> current = _user;
    for (auto &[id, listener] : _listeners) {
        // A listener still waiting for its first event gets the current user whatever changed.
        if ((listener.changes & changes) == 0 && !listener.awaitingFirst)
            continue;
        // Cleared when the event is queued, not when it is delivered, so a second notify straight
        // after follows the mask as usual.
        listener.awaitingFirst = false;
        // Queuing also protects this loop: a callback that adds or ends subscriptions runs later
        // and cannot change the map while it is being walked.
        QMetaObject::invokeMethod(
            this,
            [this, listenerId = id, current] {
                if (const auto it = _listeners.find(listenerId); it != _listeners.end())
                    it->second.callback(current);
            },
            Qt::QueuedConnection);
    }
}

} // namespace parvelo
