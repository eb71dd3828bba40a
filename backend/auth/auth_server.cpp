/*
 * Answers the auth server's HTTP requests: a JSON body comes in, an account operation runs, and a
 * JSON reply or a JSON error goes out. handle picks the operation by path; an operation refuses by
 * throwing AuthServerError, which handle turns into the error reply. Accounts, codes and refresh
 * tokens live in the AccountStore, and steps that must succeed together run inside its
 * transaction. Request handlers hash passwords on a small thread pool and wait for it as
 * coroutines, so what they read before a wait may be stale after it and is checked again. Sign-ins
 * end in startSession, whose sign-in time is carried through later token refreshes and decides
 * whether a sensitive change is allowed.
 */
#include "backend/auth/auth_server.h"

#include "backend/auth/local_google_identities.h"
#include "backend/auth/password_hash.h"
#include "backend/auth/sodium_init.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace parvelo {

namespace {

using Json = nlohmann::json;

// Compared with QString::size(), so it counts UTF-16 units: an emoji outside the basic plane
// counts as two. The WEAK_PASSWORD messages spell the number out and must change with it.
constexpr qsizetype kMinPasswordLength = 6;
// These three texts are both the request types that clients send and the kinds stored with action
// codes. Changing one would leave codes already in the database unusable.
const QString kVerifyEmail = QStringLiteral("VERIFY_EMAIL");
const QString kPasswordReset = QStringLiteral("PASSWORD_RESET");
const QString kChangeEmail = QStringLiteral("VERIFY_AND_CHANGE_EMAIL");

// Draws each of the 28 characters evenly from 62. Uniqueness is not checked here: insertAccount
// relies on the store's refusal and draws again.
QString newUid()
{
    static constexpr char kAlphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    uid.reserve(28);
    // The bound is 62, not the array's size of 63, which includes the terminating zero.
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(kAlphabet[randombytes_uniform(62)]));
    return uid;
}

// Makes the secrets that are handed out, refresh tokens and action codes, of which the store gets
// the sha256. It also makes the throwaway password behind the dummy hash.
QByteArray randomToken()
{
    return randomBase64Url(32);
}

// Returns the 32 raw bytes, not hex. The same token gives the same digest, so the digest serves as
// the lookup key. A plain fast hash is enough for long random tokens; passwords go through
// Argon2id instead.
QByteArray sha256(QByteArrayView data)
{
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(digest.data()),
                       reinterpret_cast<const unsigned char *>(data.data()),
                       static_cast<unsigned long long>(data.size()));
    return digest;
}

// A missing key and a value of another type both read as empty, so callers need one check for
// both. A sign-in with the number 123456 as its password, for example, is refused with
// MISSING_PASSWORD.
QString text(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

/// Lists exactly the ways the account signs in: a password only when it has one.
Json userRecord(const Account &account)
{
    Json providers = Json::array();
    // The two times go out as decimal strings, not as JSON numbers.
    Json user = {{"localId", utf8(account.uid)},
                 {"emailVerified", account.emailVerified},
                 {"disabled", account.disabled},
                 {"createdAt", std::to_string(account.createdAt)},
                 {"lastLoginAt", std::to_string(account.lastLoginAt)}};
    // An account made by phone has no address, so the key is left out instead of being sent empty.
    if (!account.email.isEmpty())
        user["email"] = utf8(account.email);
    if (!account.passwordHash.isEmpty()) {
        user["passwordUpdatedAt"] = account.createdAt;
        providers.push_back({{"providerId", "password"},
                             {"email", utf8(account.email)},
                             {"federatedId", utf8(account.email)},
                             {"rawId", utf8(account.email)}});
    }
    if (account.phoneNumber) {
        user["phoneNumber"] = utf8(*account.phoneNumber);
        providers.push_back({{"providerId", "phone"},
                             {"phoneNumber", utf8(*account.phoneNumber)},
                             {"rawId", utf8(*account.phoneNumber)}});
    }
    // The address here is the one stored with the Google link, which can differ from the account's
    // login email above.
    if (account.google) {
        providers.push_back({{"providerId", "google.com"},
                             {"email", utf8(account.google->email)},
                             {"federatedId", utf8(account.google->subject)},
                             {"rawId", utf8(account.google->subject)}});
    }
    user["providerUserInfo"] = providers;
    return user;
}

HttpResponse jsonResponse(int status, const Json &json)
{
    return HttpResponse::json(status, QByteArray::fromStdString(json.dump()));
}

/// What a request still waiting for the pool gets when the server has gone meanwhile.
AuthServerError serverClosed()
{
    return AuthServerError("SERVICE_UNAVAILABLE", 503);
}

} // namespace

// The order matters: libsodium is made ready first, the store exists before PhoneVerification is
// given a reference to it, and the derived key is taken before the signing key is moved into the
// token codec.
AuthServer::AuthServer(Settings settings)
    : _settings(std::move(settings))
{
    ensureSodium();
    _accounts = std::make_unique<AccountStore>(_settings.databasePath);
    SigningKey key = SigningKey::loadOrCreate(_settings.signingKeyPath);
    _phoneVerification = std::make_unique<PhoneVerification>(
        *_accounts, key.derivedKey("parvelo phone verification codes v1"),
        _settings.phoneVerification);
    _idTokens
        = std::make_unique<IdTokenCodec>(std::move(key), _settings.issuer, _settings.audience);
    // Each hash holds its memory cost (64 MiB by default) while it runs: two at a time keep
    // a burst of sign-ins from taking the machine's memory, and still overlap.
    _hashers.setMaxThreadCount(2);
    _hashers.setObjectName(QStringLiteral("AuthServer hashing"));
}

// Waiting here means that no hashing job outlives the pool. A request that was waiting for a job
// resumes later with its own copy of the stop flag, finds it set and ends with a 503 without
// touching the members that are gone.
AuthServer::~AuthServer()
{
    // Queued jobs then return at once; the running ones cannot be cut short.
    _stopping->store(true);
    _hashers.waitForDone();
}

// The expiry, lockout and recent sign-in checks take their time from here, so a clock given in the
// settings moves them all together.
Timestamp AuthServer::now() const
{
    static const SystemClock systemClock;
    return (_settings.clock ? *_settings.clock : systemClock).now();
}

// Identity paths match by prefix, the token path must match exactly. An unknown operation below
// the prefix is therefore still accepted here and gets its NOT_FOUND from handle.
bool AuthServer::serves(QByteArrayView path)
{
    return path.startsWith(kIdentityPrefix) || path == kTokenPath;
}

// Takes the request by value, so that it lives in the coroutine's frame while a hash is awaited.
QCoro::Task<HttpResponse> AuthServer::handle(HttpRequest request)
{
    if (request.method != "POST")
        co_return jsonResponse(405,
                               {{"error", {{"code", 405}, {"message", "METHOD_NOT_ALLOWED"}}}});
    try {
        // Parsing has its own try because the library's exception is a std::exception: the outer
        // handler would answer a client's malformed text with a 500.
        Json body;
        try {
            body = Json::parse(request.body.toStdString());
        } catch (const Json::exception &) {
            throw AuthServerError("INVALID_JSON_PAYLOAD");
        }
        // Text such as [] or 42 is valid JSON but has no named fields, which the operations below
        // look up.
        if (!body.is_object())
            throw AuthServerError("INVALID_JSON_PAYLOAD");

        const QByteArray path = request.path();
        const QByteArray identity = kIdentityPrefix.toByteArray();
        Json reply;
        if (path == kTokenPath) {
            reply = refresh(body);
        } else if (path == identity + "accounts:signUp") {
            auto task = signUp(std::move(body));
            reply = co_await task;
        } else if (path == identity + "accounts:signInWithPassword") {
            auto task = signInWithPassword(std::move(body));
            reply = co_await task;
        } else if (path == identity + "accounts:lookup") {
            reply = lookup(body);
        } else if (path == identity + "accounts:sendOobCode") {
            reply = sendOobCode(body);
        } else if (path == identity + "accounts:update") {
            // This path has two uses. An oobCode wins even when an idToken is sent as well; an
            // idToken alone adds a password to the signed-in account.
            if (!body.contains("oobCode") && body.contains("idToken")) {
                auto task = linkEmailPassword(std::move(body));
                reply = co_await task;
            } else {
                reply = applyActionCode(body);
            }
        } else if (path == identity + "accounts:resetPassword") {
            auto task = resetPassword(std::move(body));
            reply = co_await task;
        } else if (path == identity + "accounts:sendVerificationCode") {
            reply = sendVerificationCode(body);
        } else if (path == identity + "accounts:signInWithPhoneNumber") {
            reply = signInWithPhoneNumber(body);
        } else if (path == identity + "accounts:signInWithIdp") {
            // The presence of the key decides, whatever its value: a request that names an
            // idToken, even a bad one, is not treated as a plain sign-in.
            reply = body.contains("idToken") ? linkGoogle(body) : signInWithIdp(body);
        } else {
            throw AuthServerError("NOT_FOUND", 404);
        }
        co_return jsonResponse(200, reply);
    } catch (const AuthServerError &e) {
        co_return jsonResponse(
            e.status(), {{"error", {{"code", e.status()}, {"message", e.code().toStdString()}}}});
    } catch (const std::exception &) {
        // The client gets a fixed text, so that details of an internal error stay inside the
        // server.
        co_return jsonResponse(500, {{"error", {{"code", 500}, {"message", "INTERNAL_ERROR"}}}});
    }
}

// Blocks the calling thread for the whole hash. The request handlers use hashOnPool instead; this
// one serves createAccount and confirmPasswordReset.
QByteArray AuthServer::hashPassword(const QString &password) const
{
    QByteArray hash = argon2idHash(password.toUtf8(), _settings.passwordHashOpsLimit,
                                   _settings.passwordHashMemLimit);
    // An empty hash must not get through: in an account it means that there is no password.
    if (hash.isEmpty())
        throw StateError(QStringLiteral("The password could not be hashed."));
    return hash;
}

// The job gets copies of the password and the limits and does not use the server object, and the
// coroutine looks at its own copy of the stop flag before anything else when it resumes.
QCoro::Task<QByteArray> AuthServer::hashOnPool(QString password)
{
    const Stopping stopping = _stopping;
    const quint64 opsLimit = _settings.passwordHashOpsLimit;
    const quint64 memLimit = _settings.passwordHashMemLimit;
    QFuture<QByteArray> hashing
        = QtConcurrent::run(&_hashers, [stopping, password, opsLimit, memLimit] {
              return stopping->load() ? QByteArray()
                                      : argon2idHash(password.toUtf8(), opsLimit, memLimit);
          });
    QByteArray hash = co_await hashing;
    // Tested before the empty check, because a job skipped at shutdown also returns an empty hash.
    // The caller then gets the 503 and not a failed hash.
    if (stopping->load())
        throw serverClosed();
    if (hash.isEmpty())
        throw StateError(QStringLiteral("The password could not be hashed."));
    co_return hash;
}

// A check skipped at shutdown gives false as a wrong password does, so the flag has to be read
// before the result is returned. Otherwise signInWithPassword would go on to count a failure in a
// store that is gone.
QCoro::Task<bool> AuthServer::verifyOnPool(QByteArray hash, QString password)
{
    const Stopping stopping = _stopping;
    QFuture<bool> checking = QtConcurrent::run(&_hashers, [stopping, hash, password] {
        return !stopping->load() && argon2idVerify(hash, password.toUtf8());
    });
    const bool matches = co_await checking;
    if (stopping->load())
        throw serverClosed();
    co_return matches;
}

// The hash that sign-in checks against when there is no real one. It is made on first need with
// the same limits as real hashes and then kept, and sign-ins that arrive while it is being made
// wait for the same job.
QCoro::Task<QByteArray> AuthServer::dummyHash()
{
    const Stopping stopping = _stopping;
    if (!_dummyHash) {
        const quint64 opsLimit = _settings.passwordHashOpsLimit;
        const quint64 memLimit = _settings.passwordHashMemLimit;
        _dummyHash = QtConcurrent::run(&_hashers, [stopping, opsLimit, memLimit] {
            return stopping->load() ? QByteArray()
                                    : argon2idHash(randomToken(), opsLimit, memLimit);
        });
    }
    // A copy of the future shares its result and stays valid when another waiting sign-in resets
    // the member after a failure.
    QFuture<QByteArray> making = *_dummyHash;
    QByteArray hash = co_await making;
    if (stopping->load())
        throw serverClosed();
    if (hash.isEmpty()) {
        _dummyHash.reset(); // the next sign-in tries again
        throw StateError(QStringLiteral("The password could not be hashed."));
    }
    co_return hash;
}

// Gives the form in which addresses are stored and looked up, so outer spaces and capitals do not
// make a second account. Addresses from clients and from Google must pass through here before they
// reach the store.
QString AuthServer::normaliseEmail(const QString &email)
{
    // Anchored, so the whole text must fit and not just a part of it: exactly one @, no white
    // space, and a dot in the part after the @ with text on both sides.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([^@\s]+@[^@\s]+\.[^@\s]+)")));
    const QString trimmed = email.trimmed().toLower();
    if (trimmed.size() > 254 || !pattern.match(trimmed).hasMatch())
        throw AuthServerError("INVALID_EMAIL");
    return trimmed;
}

// The address is checked first, so a request with both a bad address and a bad password hears
// about the address. An empty password gets its own code before the length is looked at.
QString AuthServer::checkNewCredentials(const QString &email, const QString &password)
{
    QString normalised = normaliseEmail(email);
    if (password.isEmpty())
        throw AuthServerError("MISSING_PASSWORD");
    if (password.size() < kMinPasswordLength)
        throw AuthServerError("WEAK_PASSWORD : Password should be at least 6 characters");
    return normalised;
}

// Checks and fills in the address but stores nothing. Looking for a taken address here refuses it
// before the costly hash; insertAccount settles the case where it is taken later.
Account AuthServer::newAccount(const QString &email, const QString &password) const
{
    Account account;
    account.email = checkNewCredentials(email, password);
    if (_accounts->byEmail(account.email))
        throw AuthServerError("EMAIL_EXISTS");
    return account;
}

// Sets the creation time and uid and returns the account as stored. The caller should already have
// looked up the phone number or Google identity in the same transaction, since a clash there is
// not told apart from a clash of uids.
Account AuthServer::insertAccount(Account account)
{
    account.createdAt = now().msecs();
    // A clash of 28 random characters is practically impossible; retrying costs nothing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        account.uid = newUid();
        if (_accounts->insert(account))
            return account;
        // The insert does not say what clashed. A taken address will not go away by drawing again,
        // so it ends the loop; otherwise the next round tries a new uid.
        if (_accounts->byEmail(account.email))
            throw AuthServerError("EMAIL_EXISTS");
    }
    throw StateError(QStringLiteral("No account id could be drawn."));
}

// The blocking counterpart of signUp for direct callers. It starts no session and records no
// sign-in.
Account AuthServer::createAccount(const QString &email, const QString &password)
{
    Account account = newAccount(email, password);
    account.passwordHash = hashPassword(password);
    return insertAccount(std::move(account));
}

// Takes the sign-in time apart from the issue time: a token made by a refresh has a new issue time
// but still tells when the user really signed in, which recentCaller depends on.
QByteArray AuthServer::issueIdToken(const Account &account, qint64 authTimeSeconds)
{
    // Whole seconds, rounded down: 1,999,999 microseconds give 1.
    const qint64 nowSeconds = now().micros() / 1'000'000;
    IdTokenClaims claims;
    claims.uid = account.uid;
    if (!account.email.isEmpty())
        claims.email = account.email;
    claims.emailVerified = account.emailVerified;
    claims.phoneNumber = account.phoneNumber;
    claims.authTime = authTimeSeconds;
    claims.issuedAt = nowSeconds;
    claims.expiresAt = nowSeconds + _settings.idTokenLifetime.count();
    return _idTokens->issue(claims);
}

// Does not look at account.disabled; the sign-in methods refuse a disabled account before they
// call it. The sign-in time is stored with the refresh token so that refresh can put it into later
// ID tokens.
AuthServer::Session AuthServer::startSession(const Account &account, qint64 authTimeSeconds)
{
    Session session;
    session.idToken = issueIdToken(account, authTimeSeconds);
    session.refreshToken = randomToken();
    // Only the hash is kept: a copied database file does not give working refresh tokens.
    _accounts->addRefreshToken(sha256(session.refreshToken), {account.uid, authTimeSeconds},
                               now().msecs());
    return session;
}

// Nothing is stored until the hash is ready. Two sign-ups for one free address can both pass
// newAccount and both hash; the second insert then fails and is answered with EMAIL_EXISTS.
QCoro::Task<AuthServer::Json> AuthServer::signUp(Json body)
{
    const QString password = text(body, "password");
    Account account = newAccount(text(body, "email"), password);
    auto hashing = hashOnPool(password);
    account.passwordHash = co_await hashing;
    // The address may have been taken while the hash ran; the insert tells.
    account = insertAccount(std::move(account));
    const Session session = startSession(account, now().micros() / 1'000'000);
    _accounts->recordSignIn(account.uid, now().msecs());
    co_return Json {{"kind", "identitytoolkit#SignupNewUserResponse"},
                    {"localId", utf8(account.uid)},
                    {"email", utf8(account.email)},
                    {"idToken", session.idToken.toStdString()},
                    {"refreshToken", session.refreshToken.toStdString()},
                    {"expiresIn", std::to_string(_settings.idTokenLifetime.count())}};
}

// A lock ends at its very millisecond: with lockedUntil at 150,000 a try at 149,999 is refused and
// one at 150,000 is let through. An address that is not locked has 0 here.
bool AuthServer::lockedOut(const QString &email, qint64 nowMs) const
{
    return _accounts->signInFailures(email).lockedUntil > nowMs;
}

// Returns whether this failure locked the address. With a limit of 3, a window of 60 s and a
// lockout of 120 s, failures at 10,000 and 20,000 ms count 1 and 2 in a window that starts at
// 10,000. A third at 30,000 gives count 0 and lockedUntil 150,000, and the record is kept until
// then.
bool AuthServer::countFailure(const QString &email, qint64 nowMs)
{
    const SignInFailures after = _accounts->signInFailures(email).afterFailure(
        nowMs, _settings.maxFailedSignIns, _settings.failureWindow, _settings.lockout);
    _accounts->setSignInFailures(email, after, after.forgetAt(_settings.failureWindow), nowMs);
    return after.lockedUntil != 0;
}

QCoro::Task<AuthServer::Json> AuthServer::signInWithPassword(Json body)
{
    const QString password = text(body, "password");
    const QString email = normaliseEmail(text(body, "email"));
    if (password.isEmpty())
        throw AuthServerError("MISSING_PASSWORD");
    // Refused before any hashing, so tries at a locked address do not take up the pool.
    if (lockedOut(email, now().msecs()))
        throw AuthServerError("TOO_MANY_ATTEMPTS_TRY_LATER");

    // An unknown address, or an account without a password, is checked against a hash of the
    // same cost and counts and answers as a wrong password does, so that sign-in cannot tell
    // which addresses have accounts or how they sign in.
    std::optional<Account> found = _accounts->byEmail(email);
    if (found && found->passwordHash.isEmpty())
        found.reset();
    QByteArray hash;
    if (found) {
        hash = found->passwordHash;
    } else {
        auto making = dummyHash();
        hash = co_await making;
    }
    // Runs for the dummy hash too, and its result is then ignored because found is empty. Skipping
    // it would make unknown addresses answer faster than known ones.
    auto checking = verifyOnPool(hash, password);
    const bool matches = co_await checking;

    // Tries that were in flight when the address got locked are refused like later ones, so
    // that sending many at once gains no extra guesses.
    const qint64 nowMs = now().msecs();
    if (lockedOut(email, nowMs))
        throw AuthServerError("TOO_MANY_ATTEMPTS_TRY_LATER");
    // The account is read again: it may have changed its password while the hash ran.
    const std::optional<Account> account
        = found && matches ? _accounts->byEmail(email) : std::nullopt;
    // Covers an unknown address, a wrong password, an account that has gone and a hash replaced
    // during the wait. All are counted and answered alike; the failure that reaches the limit
    // already gets the lockout answer.
    if (!account || account->passwordHash != hash)
        throw AuthServerError(countFailure(email, nowMs) ? "TOO_MANY_ATTEMPTS_TRY_LATER"
                                                         : "INVALID_LOGIN_CREDENTIALS");
    // Comes after the password has matched, so a wrong guess does not reveal that the account is
    // disabled.
    if (account->disabled)
        throw AuthServerError("USER_DISABLED");

    _accounts->recordSignIn(account->uid, nowMs);
    const Session session = startSession(*account, nowMs / 1000);
    co_return Json {{"kind", "identitytoolkit#VerifyPasswordResponse"},
                    {"localId", utf8(account->uid)},
                    {"email", utf8(account->email)},
                    {"registered", true},
                    {"idToken", session.idToken.toStdString()},
                    {"refreshToken", session.refreshToken.toStdString()},
                    {"expiresIn", std::to_string(_settings.idTokenLifetime.count())}};
}

// For requests that need a valid token but no recent sign-in, such as lookup and the verification
// mail.
Account AuthServer::accountForIdToken(const Json &body)
{
    return callerOf(body).account;
}

// The token proves who is calling and when they signed in; everything else is read from the store.
// An account disabled or removed after the token was issued is thus refused at once, although the
// token itself has not expired.
AuthServer::Caller AuthServer::callerOf(const Json &body)
{
    const QString token = text(body, "idToken");
    const IdTokenCodec::Result result = _idTokens->verify(token.toUtf8(), now());
    // Told apart from other bad tokens, so a client can tell that it should refresh and try again.
    if (result.check == IdTokenCodec::Check::Expired)
        throw AuthServerError("TOKEN_EXPIRED");
    if (result.check != IdTokenCodec::Check::Valid)
        throw AuthServerError("INVALID_ID_TOKEN");
    std::optional<Account> account = _accounts->byUid(result.claims.uid);
    if (!account)
        throw AuthServerError("USER_NOT_FOUND");
    if (account->disabled)
        throw AuthServerError("USER_DISABLED");
    return {*account, result.claims.authTime};
}

Json AuthServer::lookup(const Json &body)
{
    const Account account = accountForIdToken(body);
    return {{"kind", "identitytoolkit#GetAccountInfoResponse"},
            {"users", Json::array({userRecord(account)})}};
}

// Makes a one-time code, stores its hash and puts the mail with the link into the outbox. The
// plain code is only in the link. Any kind other than verification and email change gets the texts
// of a password reset, so a new kind needs its own branches here.
void AuthServer::sendActionMail(const Account &account, const QString &kind,
                                const QString &newEmail)
{
    const QByteArray code = randomToken();
    const qint64 nowMs = now().msecs();
    // An email change shares the lifetime of a verification link.
    const auto lifetime
        = kind == kPasswordReset ? _settings.resetLinkLifetime : _settings.verifyLinkLifetime;
    QUrl link = _settings.actionUrl;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"),
                       kind == kVerifyEmail       ? QStringLiteral("verifyEmail")
                           : kind == kChangeEmail ? QStringLiteral("verifyAndChangeEmail")
                                                  : QStringLiteral("resetPassword"));
    query.addQueryItem(QStringLiteral("oobCode"), QString::fromLatin1(code));
    // Replaces any query that the configured address already had.
    link.setQuery(query);

    OutboxMail mail;
    // A change is mailed to the new address, since following the link is what proves that the user
    // can read mail there.
    mail.to = kind == kChangeEmail ? newEmail : account.email;
    mail.link = link.toString(QUrl::FullyEncoded);
    mail.createdAt = nowMs;
    if (kind == kChangeEmail) {
        mail.subject = QStringLiteral("Confirm your new email for Parvelo");
        mail.body = QStringLiteral("Follow this link to make this address the login email of "
                                   "your Parvelo account:\n%1\n\nIf you did not ask for this "
                                   "change, ignore this mail.")
                        .arg(mail.link);
    } else if (kind == kVerifyEmail) {
        mail.subject = QStringLiteral("Verify your email for Parvelo");
        mail.body = QStringLiteral("Follow this link to verify your email address:\n%1\n\nIf you "
                                   "did not ask to verify this address, ignore this mail.")
                        .arg(mail.link);
    } else {
        mail.subject = QStringLiteral("Reset your password for Parvelo");
        mail.body = QStringLiteral("Follow this link to reset your password:\n%1\n\nIf you did "
                                   "not ask to reset your password, ignore this mail.")
                        .arg(mail.link);
    }
    // A code without its mail, or a mail whose code is missing, would be a dead link.
    _accounts->transaction([&] {
        // The code is tied to the address the account has now, for an email change too, so it
        // stops working once that address changes. The lifetime is in seconds and the expiry in
        // milliseconds: 3600 s add 3,600,000.
        _accounts->addActionCode(sha256(code),
                                 {account.uid, kind, account.email,
                                  nowMs + qint64(lifetime.count()) * 1000, false, newEmail});
        _accounts->addMail(mail);
    });
}

// The three requests ask for different proof: verification needs a valid ID token, an email change
// also a recent sign-in, and a password reset just an address, because its user cannot sign in.
Json AuthServer::sendOobCode(const Json &body)
{
    const QString requestType = text(body, "requestType");
    if (requestType == kVerifyEmail) {
        // The address comes from the account, not from the request, so nobody can have the mail
        // sent elsewhere.
        const Account account = accountForIdToken(body);
        if (account.email.isEmpty())
            throw AuthServerError("MISSING_EMAIL");
        sendActionMail(account, kVerifyEmail);
        return {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                {"email", utf8(account.email)}};
    }
    if (requestType == kPasswordReset) {
        const QString email = normaliseEmail(text(body, "email"));
        // Answered alike whether or not the address has an account. An account that signs in
        // only by Google gets no reset mail: a password would be a way in that it never had.
        if (const std::optional<Account> account = _accounts->byEmail(email);
            account && !account->passwordHash.isEmpty())
            sendActionMail(*account, kPasswordReset);
        return {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", utf8(email)}};
    }
    if (requestType == kChangeEmail)
        return requestEmailChange(body);
    throw AuthServerError("INVALID_REQ_TYPE");
}

// Checks without using the code up, so callers that act on it must still call consumeActionCode.
// Unknown, used and wrong-kind codes get the same answer; comparing the kind keeps, for example, a
// verification code from resetting a password.
ActionCode AuthServer::checkActionCode(const QString &code, const QString &kind)
{
    const std::optional<ActionCode> found = _accounts->actionCode(sha256(code.toUtf8()));
    if (!found || found->used || found->kind != kind)
        throw AuthServerError("INVALID_OOB_CODE");
    // The code is already expired at the exact millisecond of expiresAt.
    if (found->expiresAt <= now().msecs())
        throw AuthServerError("EXPIRED_OOB_CODE");
    return *found;
}

Account AuthServer::applyEmailVerificationCode(const QString &code)
{
    const ActionCode action = checkActionCode(code, kVerifyEmail);
    const std::optional<Account> account = _accounts->byUid(action.uid);
    // A code mailed to an earlier address must not mark the current one as verified.
    if (!account || account->email != action.email)
        throw AuthServerError("INVALID_OOB_CODE");
    // This decides between two requests that both passed the check with the same code: the later
    // one gets false.
    if (!_accounts->consumeActionCode(sha256(code.toUtf8())))
        throw AuthServerError("INVALID_OOB_CODE");
    _accounts->setEmailVerified(account->uid, true);
    Account verified = *account;
    verified.emailVerified = true;
    return verified;
}

// Runs as one transaction, so that when the new address cannot be set the code is not left used
// up.
Account AuthServer::applyEmailChangeCode(const QString &code)
{
    Account changed;
    _accounts->transaction([&] {
        const ActionCode action = checkActionCode(code, kChangeEmail);
        const std::optional<Account> account = _accounts->byUid(action.uid);
        // The new address was free when the mail was sent, but another account may have taken it
        // since.
        if (!account || account->email != action.email || action.newEmail.isEmpty()
            || _accounts->byEmail(action.newEmail))
            throw AuthServerError("INVALID_OOB_CODE");
        // The new address is set as verified, because the code was mailed to it.
        if (!_accounts->consumeActionCode(sha256(code.toUtf8()))
            || !_accounts->setEmail(account->uid, action.newEmail, true))
            throw AuthServerError("INVALID_OOB_CODE");
        changed = *_accounts->byUid(account->uid);
    });
    return changed;
}

// Shared by the check before the reset page asks for a password and by the reset itself, so both
// accept the same codes.
ActionCode AuthServer::checkResetCode(const QString &code)
{
    const ActionCode action = checkActionCode(code, kPasswordReset);
    // A reset mailed to an address the account has since left must not set its password.
    const std::optional<Account> account = _accounts->byUid(action.uid);
    if (!account || account->email != action.email)
        throw AuthServerError("INVALID_OOB_CODE");
    return action;
}

QString AuthServer::checkPasswordResetCode(const QString &code)
{
    return checkResetCode(code).email;
}

// Everything that can be refused before the hash. A password that is too short leaves the code
// unused, so the same link works for another try.
ActionCode AuthServer::checkPasswordReset(const QString &code, const QString &newPassword)
{
    const ActionCode action = checkResetCode(code);
    if (newPassword.size() < kMinPasswordLength)
        throw AuthServerError("WEAK_PASSWORD : Password should be at least 6 characters");
    return action;
}

// The second half of a reset, after the hash. Of two resets that ran with one code only the first
// gets past consumeActionCode, which is why that comes before the password is set.
QString AuthServer::finishPasswordReset(const QString &code, const ActionCode &action,
                                        const QByteArray &hash)
{
    if (!_accounts->consumeActionCode(sha256(code.toUtf8())))
        throw AuthServerError("INVALID_OOB_CODE");
    _accounts->setPasswordHash(action.uid, hash);
    // Sessions that knew the old password end with it.
    _accounts->revokeRefreshTokens(action.uid);
    return action.email;
}

// The blocking counterpart of the reset branch in resetPassword, with the same checks before and
// after the hash.
QString AuthServer::confirmPasswordReset(const QString &code, const QString &newPassword)
{
    const ActionCode action = checkPasswordReset(code, newPassword);
    return finishPasswordReset(code, action, hashPassword(newPassword));
}

// The request does not say what the code is for, so its stored kind is read first. That look just
// picks the method, which then does the full checks; an unknown code goes to
// applyEmailVerificationCode and is refused there.
Json AuthServer::applyActionCode(const Json &body)
{
    const QString code = text(body, "oobCode");
    const std::optional<ActionCode> found
        = code.isEmpty() ? std::nullopt : _accounts->actionCode(sha256(code.toUtf8()));
    const bool change = found && found->kind == kChangeEmail;
    const Account account = change ? applyEmailChangeCode(code) : applyEmailVerificationCode(code);
    return {{"kind", "identitytoolkit#SetAccountInfoResponse"},
            {"localId", utf8(account.uid)},
            {"email", utf8(account.email)},
            {"emailVerified", true},
            {"requestType", utf8(change ? kChangeEmail : kVerifyEmail)}};
}

QCoro::Task<AuthServer::Json> AuthServer::resetPassword(Json body)
{
    const QString code = text(body, "oobCode");
    QString email;
    // The presence of the key decides: an empty newPassword is still a reset, and is refused as
    // weak.
    if (body.contains("newPassword")) {
        const QString newPassword = text(body, "newPassword");
        const ActionCode action = checkPasswordReset(code, newPassword);
        auto hashing = hashOnPool(newPassword);
        const QByteArray hash = co_await hashing;
        email = finishPasswordReset(code, action, hash);
    } else {
        // Without a new password only the code is checked, as the reset page does before
        // asking.
        email = checkPasswordResetCode(code);
    }
    co_return Json {{"kind", "identitytoolkit#ResetPasswordResponse"},
                    {"email", utf8(email)},
                    {"requestType", "PASSWORD_RESET"}};
}

// Hands back the same refresh token, which stays in use until it is revoked. The account is read
// anew, so the ID token carries its current email and phone number, and a disabled account gets
// none.
Json AuthServer::refresh(const Json &body)
{
    if (text(body, "grant_type") != QStringLiteral("refresh_token"))
        throw AuthServerError("INVALID_GRANT_TYPE");
    const QByteArray refreshToken = text(body, "refresh_token").toUtf8();
    if (refreshToken.isEmpty())
        throw AuthServerError("MISSING_REFRESH_TOKEN");
    const std::optional<RefreshGrant> grant = _accounts->refreshGrant(sha256(refreshToken));
    if (!grant)
        throw AuthServerError("INVALID_REFRESH_TOKEN");
    const std::optional<Account> account = _accounts->byUid(grant->uid);
    if (!account)
        throw AuthServerError("USER_NOT_FOUND");
    if (account->disabled)
        throw AuthServerError("USER_DISABLED");
    // The new token keeps the sign-in time of the grant: refreshing does not count as signing in
    // again.
    return {{"expires_in", std::to_string(_settings.idTokenLifetime.count())},
            {"token_type", "Bearer"},
            {"refresh_token", refreshToken.toStdString()},
            {"id_token", issueIdToken(*account, grant->authTime).toStdString()},
            {"user_id", utf8(account->uid)}};
}

// The reply carries the id of the verification, not the code. The client sends the id back as
// sessionInfo together with the code the user typed.
Json AuthServer::sendVerificationCode(const Json &body)
{
    const QString id = _phoneVerification->send(text(body, "phoneNumber"), now());
    return {{"sessionInfo", utf8(id)}};
}

// One path with four uses. With an idToken the number is added to the account, or replaces the old
// one when the operation is UPDATE. Without one it is a sign-in that may create an account, or
// with REAUTH a sign-in that must find an existing one.
Json AuthServer::signInWithPhoneNumber(const Json &body)
{
    const QString operation = text(body, "operation");
    if (body.contains("idToken")) {
        if (!operation.isEmpty() && operation != QStringLiteral("UPDATE"))
            throw AuthServerError("INVALID_REQ_TYPE");
        return linkPhoneNumber(body, !operation.isEmpty());
    }
    const bool reauthentication = operation == QStringLiteral("REAUTH");
    if (!operation.isEmpty() && !reauthentication)
        throw AuthServerError("INVALID_REQ_TYPE");
    const QString id = text(body, "sessionInfo");
    // A wrong code is counted in a commit of its own: the refusal must not undo it.
    const QString phoneNumber = _phoneVerification->check(id, text(body, "code"), now());

    Json reply;
    // A refusal in here, for a missing or disabled account, rolls back the steps before it, so no
    // account or session is left behind by a sign-in that failed.
    _accounts->transaction([&] {
        const Timestamp at = now();
        _phoneVerification->consume(id, at);
        std::optional<Account> account = _accounts->byPhoneNumber(phoneNumber);
        // Noted before account is filled in below, after which a new account could not be told
        // from a found one.
        const bool isNewUser = !account;
        if (!account) {
            if (reauthentication)
                throw AuthServerError("USER_NOT_FOUND");
            Account made;
            made.phoneNumber = phoneNumber;
            account = insertAccount(std::move(made));
        }
        if (account->disabled)
            throw AuthServerError("USER_DISABLED");
        _accounts->recordSignIn(account->uid, at.msecs());
        const Session session = startSession(*account, at.msecs() / 1000);
        reply = {{"kind", "identitytoolkit#VerifyPhoneNumberResponse"},
                 {"idToken", session.idToken.toStdString()},
                 {"refreshToken", session.refreshToken.toStdString()},
                 {"expiresIn", std::to_string(_settings.idTokenLifetime.count())},
                 {"localId", utf8(account->uid)},
                 {"phoneNumber", utf8(phoneNumber)},
                 {"isNewUser", isNewUser}};
    });
    return reply;
}

// Reads the identity from postBody, a form-encoded text inside the JSON, and returns its subject
// and normalised address. Its refusals share one code, and without googleIdentities in the
// settings all Google requests are refused.
AuthServer::GoogleProof AuthServer::googleProof(const Json &body) const
{
    const QUrlQuery postBody(text(body, "postBody"));
    const QString idToken = postBody.queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded);
    if (!_settings.googleIdentities
        || postBody.queryItemValue(QStringLiteral("providerId"), QUrl::FullyDecoded)
            != QStringLiteral("google.com")
        || idToken.isEmpty())
        throw AuthServerError("INVALID_IDP_RESPONSE");
    const std::optional<GoogleIdTokenClaims> claims
        = _settings.googleIdentities->verify(idToken.toUtf8(), now());
    // An unverified address would let its holder take the address over for good.
    if (!claims || !claims->emailVerified)
        throw AuthServerError("INVALID_IDP_RESPONSE");
    // Without this the user would see INVALID_EMAIL for an address they did not type.
    try {
        return {claims->subject, normaliseEmail(claims->email)};
    } catch (const AuthServerError &) {
        throw AuthServerError("INVALID_IDP_RESPONSE");
    }
}

Json AuthServer::signInWithIdp(const Json &body)
{
    const GoogleProof proof = googleProof(body);
    const QString &email = proof.email;
    const auto autoCreate = body.find("autoCreate");
    // Just a JSON false forbids creating an account. A missing value or one of another type, such
    // as the text "false", allows it.
    const bool mayCreate
        = autoCreate == body.end() || !autoCreate->is_boolean() || autoCreate->get<bool>();

    Json reply;
    _accounts->transaction([&] {
        const Timestamp at = now();
        // Looked up by the stable subject, so the account is still found after its Google address
        // or its login email has changed.
        std::optional<Account> account = _accounts->byGoogleSubject(proof.subject);
        const bool isNewUser = !account;
        if (!account) {
            if (!mayCreate)
                throw AuthServerError("USER_NOT_FOUND");
            // The holder of the address signs in the way the account already has; accounts
            // are never merged.
            if (_accounts->byEmail(email))
                throw AuthServerError("EMAIL_EXISTS");
            Account made;
            made.email = email;
            made.emailVerified = true;
            made.google = GoogleLink {proof.subject, email};
            account = insertAccount(std::move(made));
        }
        if (account->disabled)
            throw AuthServerError("USER_DISABLED");
        _accounts->recordSignIn(account->uid, at.msecs());
        const Session session = startSession(*account, at.msecs() / 1000);
        // The email in the reply is the one from the Google identity, which for a linked account
        // need not be its login email.
        reply = {{"kind", "identitytoolkit#VerifyAssertionResponse"},
                 {"idToken", session.idToken.toStdString()},
                 {"refreshToken", session.refreshToken.toStdString()},
                 {"expiresIn", std::to_string(_settings.idTokenLifetime.count())},
                 {"localId", utf8(account->uid)},
                 {"email", utf8(email)},
                 {"emailVerified", true},
                 {"providerId", "google.com"},
                 {"federatedId", utf8(proof.subject)},
                 {"isNewUser", isNewUser}};
    });
    return reply;
}

// Guards the changes to how an account signs in. With a limit of 300 s, an age of 299,999 ms
// passes and 300,000 is refused. Tokens from a refresh keep their old sign-in time, so refreshing
// does not get round the limit.
AuthServer::Caller AuthServer::recentCaller(const Json &body)
{
    Caller caller = callerOf(body);
    // The sign-in time is in seconds and the clock in milliseconds. Rounding down at sign-in can
    // add up to 999 ms to the age but cannot make it negative.
    const qint64 age = now().msecs() - caller.authTime * 1000;
    // A sign-in time ahead of the clock proves nothing about when the user last signed in.
    if (age < 0 || age >= qint64(_settings.recentSignIn.count()) * 1000)
        throw AuthServerError("CREDENTIAL_TOO_OLD_LOGIN_AGAIN");
    return caller;
}

// Called inside the transaction that made the change, so reading the account again shows the new
// state. The ID token is new because its claims may have changed; no refresh token is made, and
// the caller's goes on working.
Json AuthServer::changedAccount(const QString &uid, qint64 authTimeSeconds)
{
    const std::optional<Account> account = _accounts->byUid(uid);
    if (!account)
        throw AuthServerError("USER_NOT_FOUND");
    Json reply = userRecord(*account);
    reply["kind"] = "identitytoolkit#SetAccountInfoResponse";
    // The sign-in time stays the caller's: adding a method proves nothing about the account.
    reply["idToken"] = issueIdToken(*account, authTimeSeconds).toStdString();
    reply["expiresIn"] = std::to_string(_settings.idTokenLifetime.count());
    return reply;
}

// The link and a possible new login email are one commit: if the address cannot be set, the link
// is undone too.
Json AuthServer::linkGoogle(const Json &body)
{
    const Caller caller = recentCaller(body);
    const GoogleProof proof = googleProof(body);
    const Account &account = caller.account;
    Json reply;
    _accounts->transaction([&] {
        if (account.google)
            throw AuthServerError("PROVIDER_ALREADY_LINKED");
        if (_accounts->byGoogleSubject(proof.subject))
            throw AuthServerError("FEDERATED_USER_ID_ALREADY_LINKED");
        // Accounts are never merged: the address's account signs in the way it already has.
        if (const std::optional<Account> holder = _accounts->byEmail(proof.email);
            holder && holder->uid != account.uid)
            throw AuthServerError("EMAIL_EXISTS");
        if (!_accounts->addGoogleLink(account.uid, {proof.subject, proof.email}))
            throw AuthServerError("FEDERATED_USER_ID_ALREADY_LINKED");
        // Google has verified the address, so it may become the login email at once.
        if (account.email.isEmpty() && !_accounts->setEmail(account.uid, proof.email, true))
            throw AuthServerError("EMAIL_EXISTS");
        reply = changedAccount(account.uid, caller.authTime);
    });
    return reply;
}

Json AuthServer::linkPhoneNumber(const Json &body, bool replace)
{
    const Caller caller = recentCaller(body);
    const Account &account = caller.account;
    // Both tests come before the code is checked, so a request of the wrong sort does not use up
    // one of the tries for that code.
    if (replace && !account.phoneNumber)
        throw AuthServerError("NO_SUCH_PROVIDER");
    if (!replace && account.phoneNumber)
        throw AuthServerError("PROVIDER_ALREADY_LINKED");
    const QString id = text(body, "sessionInfo");
    // A wrong code is counted in a commit of its own, as at sign-in: the refusal must not undo
    // it.
    const QString phoneNumber = _phoneVerification->check(id, text(body, "code"), now());

    Json reply;
    _accounts->transaction([&] {
        _phoneVerification->consume(id, now());
        // Finding the caller's own account is fine: it is replacing the number with the same one.
        if (const std::optional<Account> holder = _accounts->byPhoneNumber(phoneNumber);
            holder && holder->uid != account.uid)
            throw AuthServerError("PHONE_NUMBER_EXISTS");
        // One column holds the login phone: the old number stops signing in with this commit.
        if (!_accounts->setPhoneNumber(account.uid, phoneNumber))
            throw AuthServerError("PHONE_NUMBER_EXISTS");
        reply = changedAccount(account.uid, caller.authTime);
    });
    return reply;
}

// linkEmailPassword calls this twice, before the hash to refuse early and after it to catch
// changes. An account without an address passes with any free one; an account with an address
// passes only with that same address, and only once it is verified.
void AuthServer::checkPasswordLink(const Account &account, const QString &email) const
{
    if (!account.passwordHash.isEmpty())
        throw AuthServerError("PROVIDER_ALREADY_LINKED");
    if (const std::optional<Account> holder = _accounts->byEmail(email);
        holder && holder->uid != account.uid)
        throw AuthServerError("EMAIL_EXISTS");
    // The same rules as the client's, so that a changed client gains nothing: a password
    // never comes with an address the account has not proven, nor replaces its login email.
    if (!account.email.isEmpty() && account.email != email)
        throw AuthServerError("VERIFY_EMAIL_CHANGE_FIRST");
    if (!account.email.isEmpty() && !account.emailVerified)
        throw AuthServerError("VERIFY_EMAIL_FIRST");
}

QCoro::Task<AuthServer::Json> AuthServer::linkEmailPassword(Json body)
{
    const Caller caller = recentCaller(body);
    const QString email = normaliseEmail(text(body, "email"));
    const QString password = text(body, "password");
    if (password.size() < kMinPasswordLength)
        throw AuthServerError("WEAK_PASSWORD : Password should be at least 6 characters");
    // Done before the hash so that a request bound to fail does not take up the pool.
    checkPasswordLink(caller.account, email);
    auto hashing = hashOnPool(password);
    const QByteArray hash = co_await hashing;

    Json reply;
    _accounts->transaction([&] {
        // Read again: the account may have changed while the hash ran.
        const std::optional<Account> account = _accounts->byUid(caller.account.uid);
        if (!account)
            throw AuthServerError("USER_NOT_FOUND");
        if (account->disabled)
            throw AuthServerError("USER_DISABLED");
        checkPasswordLink(*account, email);
        // Set as unverified, since nothing in this request proves that the user can read mail
        // there. It shares the commit with the password, so neither is stored without the other.
        if (account->email.isEmpty() && !_accounts->setEmail(account->uid, email, false))
            throw AuthServerError("EMAIL_EXISTS");
        _accounts->setPasswordHash(account->uid, hash);
        reply = changedAccount(account->uid, caller.authTime);
    });
    co_return reply;
}

// Changes nothing in the account; it just sends the mail, and the login email stays until
// applyEmailChangeCode gets the code. The test for a taken address is made again then, as the
// address is not reserved in between.
Json AuthServer::requestEmailChange(const Json &body)
{
    const Caller caller = recentCaller(body);
    const QString newEmail = normaliseEmail(text(body, "newEmail"));
    const Account &account = caller.account;
    // An account without an address gets one by adding a password or Google, not by a change.
    if (account.email.isEmpty())
        throw AuthServerError("MISSING_EMAIL");
    if (newEmail == account.email)
        throw AuthServerError("EMAIL_UNCHANGED");
    if (_accounts->byEmail(newEmail))
        throw AuthServerError("EMAIL_EXISTS");
    sendActionMail(account, kChangeEmail, newEmail);
    return {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", utf8(newEmail)}};
}

} // namespace parvelo
