/*
 * Keeps email and password identities in a SQLite file and turns a proven password into a signed
 * ID token. create() stores an Argon2id hash under the normalised address; mint() checks a
 * password against it, keeps the failure count and lockout, and signs the claims that verify()
 * later checks with the same key. The statements on the open database run under _mutex, while the
 * slow hashing runs outside it. verify() needs just the key and the settings, so it takes no lock.
 */
#include "backend/auth/local_google_identities.h"

#include "backend/auth/account_store.h"
#include "backend/auth/auth_server.h"
#include "backend/auth/jwt.h"
#include "backend/auth/password_hash.h"
#include "backend/auth/sodium_init.h"
#include "backend/sqlite/sqlite_statement.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <QMutexLocker>

#include <sodium.h>
#include <sqlite3.h>

namespace parvelo {

namespace {

using Json = nlohmann::json;

// Given to each IdentityStatement as its error callback and also called by exec(). The text comes
// from the connection's latest error, so no other call may use the connection between the failure
// and this one.
[[noreturn]] void failIdentityDatabase(sqlite3 *db, int /*rc*/, const char * /*what*/)
{
    throw StateError(QStringLiteral("The Google identity database failed: %1")
                         .arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

class IdentityStatement : public sqlite::Statement
{
public:
    IdentityStatement(sqlite3 *db, const char *sql)
        : sqlite::Statement(db, sql, &failIdentityDatabase)
    { }
};

/// Shaped like the provider's own subject ids: 21 digits.
QString newSubject()
{
    QString subject;
    subject.reserve(21);
    // randombytes_uniform(9) gives 0 to 8, so the first digit is '1' to '9' and the id has no
    // leading zero.
    subject.append(QLatin1Char(char('1' + randombytes_uniform(9))));
    for (int i = 1; i < 21; ++i)
        subject.append(QLatin1Char(char('0' + randombytes_uniform(10))));
    return subject;
}

// Drops the fraction: 1,999,999 microseconds become 1 second. verify() compares this with the
// whole seconds of the expiry.
qint64 seconds(Timestamp t)
{
    return t.micros() / 1'000'000;
}

} // namespace

LocalGoogleIdentities::LocalGoogleIdentities(Settings settings)
    : _settings(std::move(settings))
{
    // libsodium has to be initialised before its random and hashing functions are used, so this
    // comes first.
    ensureSodium();
    _key = SigningKey::loadOrCreate(_settings.signingKeyPath);
    sqlite::preparePrivateDatabaseFile(_settings.databasePath);
    if (sqlite3_open_v2(_settings.databasePath.toUtf8().constData(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. The message belongs to
        // that connection, so it is copied before the close.
        const QString message = QString::fromUtf8(sqlite3_errmsg(_db));
        sqlite3_close(_db);
        throw StateError(
            QStringLiteral("The Google identity database cannot be opened: %1").arg(message));
    }
    try {
        // Waits up to 5 seconds for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(_db, 5000);
        exec("PRAGMA journal_mode=WAL");
        // create() relies on both constraints here: the primary key stops a second identity for an
        // address, and UNIQUE stops a repeated subject.
        exec(R"(CREATE TABLE IF NOT EXISTS identities (
            email TEXT PRIMARY KEY,
            subject TEXT NOT NULL UNIQUE,
            password_hash BLOB NOT NULL,
            created_at INTEGER NOT NULL))");
        // Kept per address, known or not, so that the lockout does not tell which exist.
        exec(R"(CREATE TABLE IF NOT EXISTS proof_failures (
            email TEXT PRIMARY KEY,
            failures INTEGER NOT NULL,
            window_start INTEGER NOT NULL,
            locked_until INTEGER NOT NULL,
            forget_at INTEGER NOT NULL))");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        sqlite3_close(_db);
        throw;
    }
}

LocalGoogleIdentities::~LocalGoogleIdentities()
{
    sqlite3_close(_db);
}

void LocalGoogleIdentities::exec(const char *sql)
{
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        failIdentityDatabase(_db, rc, "exec");
}

Timestamp LocalGoogleIdentities::now() const
{
    static const SystemClock systemClock;
    return (_settings.clock ? *_settings.clock : systemClock).now();
}

// Looks up the exact text given, so callers pass a normalised address. They also hold _mutex.
std::optional<LocalGoogleIdentities::Identity>
LocalGoogleIdentities::identity(const QString &email) const
{
    IdentityStatement statement(_db,
                                "SELECT subject, password_hash FROM identities WHERE email = ?1");
    statement.bind(1, email);
    if (!statement.step())
        return std::nullopt;
    return Identity {statement.text(0), statement.blob(1)};
}

// Looks the address up before hashing, to spare the costly hash for one that is taken, then hashes
// without the lock so that sign-ins are not held up. Another call may add the address meanwhile,
// so the insert decides in the end.
void LocalGoogleIdentities::create(const QString &email, const QString &password)
{
    const QString address = AuthServer::checkNewCredentials(email, password);
    {
        const QMutexLocker lock(&_mutex);
        if (identity(address))
            throw AuthServerError("EMAIL_EXISTS");
    }
    const QByteArray hash = argon2idHash(password.toUtf8(), _settings.passwordHashOpsLimit,
                                         _settings.passwordHashMemLimit);
    if (hash.isEmpty())
        throw StateError(QStringLiteral("The password could not be hashed."));

    const QMutexLocker lock(&_mutex);
    // A clash of 21 random digits is practically impossible; retrying costs nothing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // DO NOTHING covers a clash of the address as well as of the subject. No changed row
        // therefore leads to a second lookup: if the address now exists the call fails, otherwise
        // the subject clashed and the next round draws a new one.
        IdentityStatement insert(
            _db,
            "INSERT INTO identities (email, subject, password_hash, created_at) "
            "VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING");
        insert.bind(1, address).bind(2, newSubject()).bindBlob(3, hash).bind(4, now().msecs());
        insert.step();
        if (insert.changes() == 1)
            return;
        if (identity(address))
            throw AuthServerError("EMAIL_EXISTS");
    }
    throw StateError(QStringLiteral("No Google identity id could be drawn."));
}

// An address without a record is not locked. The lock ends at its stored moment: with locked_until
// 10,000, it holds at 9,999 and is over at 10,000.
bool LocalGoogleIdentities::lockedOut(const QString &email, qint64 nowMs) const
{
    IdentityStatement statement(_db, "SELECT locked_until FROM proof_failures WHERE email = ?1");
    statement.bind(1, email);
    return statement.step() && statement.integer(0) > nowMs;
}

// Reads the current count, works out the next one and stores it, pruning stale records in the same
// commit. The caller must hold _mutex from before the read to after the commit, or two failures
// could start from the same count and one would be lost.
bool LocalGoogleIdentities::countFailure(const QString &email, qint64 nowMs)
{
    IdentityStatement read(_db,
                           "SELECT failures, window_start FROM proof_failures WHERE email = ?1 AND "
                           "forget_at > ?2");
    read.bind(1, email).bind(2, nowMs);
    // With no record, or one past its forget_at, counting starts from an empty state. locked_until
    // is not read, because mint() counts a failure only when the address is not locked.
    SignInFailures before;
    if (read.step())
        before = {int(read.integer(0)), read.integer(1), 0};
    const SignInFailures after = before.afterFailure(nowMs, _settings.maxFailures,
                                                     _settings.failureWindow, _settings.lockout);
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through.
    exec("BEGIN IMMEDIATE");
    try {
        // Records of guessed addresses go once they no longer count.
        IdentityStatement prune(_db, "DELETE FROM proof_failures WHERE forget_at <= ?1");
        prune.bind(1, nowMs);
        prune.step();
        IdentityStatement upsert(
            _db,
            "INSERT OR REPLACE INTO proof_failures (email, failures, window_start, "
            "locked_until, forget_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        upsert.bind(1, email)
            .bind(2, qint64(after.count))
            .bind(3, after.windowStart)
            .bind(4, after.lockedUntil)
            .bind(5, after.forgetAt(_settings.failureWindow));
        upsert.step();
        exec("COMMIT");
    } catch (...) {
        // Called directly and not through exec(), which would throw when the rollback fails and
        // hide the first error.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return after.lockedUntil != 0;
}

void LocalGoogleIdentities::clearFailures(const QString &email)
{
    IdentityStatement clear(_db, "DELETE FROM proof_failures WHERE email = ?1");
    clear.bind(1, email);
    clear.step();
}

// Made on first use and then kept, with the same cost limits as real hashes. It has its own mutex,
// so that making it does not block work under _mutex; callers arriving meanwhile wait and share
// the result. A failed hash stays empty, so the next call tries again.
QByteArray LocalGoogleIdentities::dummyHash()
{
    const QMutexLocker lock(&_dummyMutex);
    if (_dummyHash.isEmpty()) {
        QByteArray random(32, Qt::Uninitialized);
        randombytes_buf(random.data(), size_t(random.size()));
        _dummyHash
            = argon2idHash(random, _settings.passwordHashOpsLimit, _settings.passwordHashMemLimit);
        if (_dummyHash.isEmpty())
            throw StateError(QStringLiteral("The password could not be hashed."));
    }
    return _dummyHash;
}

// Works in three steps: look up the identity under the lock, verify the password without it, then
// take the lock again and decide on fresh data. The second lock is held to the end, so the lockout
// check and the counting or clearing act as one step among concurrent proofs.
std::optional<QByteArray> LocalGoogleIdentities::mint(const QString &email, const QString &password,
                                                      const QString &nonce)
{
    // Anything that is not an address has no identity; it is checked all the same, so that it
    // answers no sooner than a known address does.
    QString address;
    // On failure the address stays empty. The lookups and the counting below are then skipped, and
    // the call ends with no token after the hash has run.
    try {
        address = AuthServer::normaliseEmail(email);
    } catch (const AuthServerError &) { }
    const auto refuseLockedOut = [] { return AuthServerError("TOO_MANY_ATTEMPTS_TRY_LATER", 429); };

    std::optional<Identity> found;
    {
        // An address already locked is refused here, before any hashing is paid for.
        const QMutexLocker lock(&_mutex);
        if (!address.isEmpty() && lockedOut(address, now().msecs()))
            throw refuseLockedOut();
        if (!address.isEmpty())
            found = identity(address);
    }
    const QByteArray hash = found ? found->passwordHash : dummyHash();
    const bool matches = argon2idVerify(hash, password.toUtf8());

    const QMutexLocker lock(&_mutex);
    // The time is read anew because hashing takes a while and a lock may have begun or ended
    // since.
    const qint64 nowMs = now().msecs();
    // Proofs that were in flight when the address got locked are refused like later ones, so
    // that sending many at once gains no extra guesses.
    if (!address.isEmpty() && lockedOut(address, nowMs))
        throw refuseLockedOut();
    // Read again: the identity may have been made anew while the hash ran.
    const std::optional<Identity> current
        = found && matches ? identity(address) : std::optional<Identity>();
    // One branch handles an unknown address, a wrong password and an identity whose hash changed
    // during the check, so they are counted and answered alike. The failure that sets the lock
    // already gets the lockout error.
    if (!current || current->passwordHash != hash) {
        if (!address.isEmpty() && countFailure(address, nowMs))
            throw refuseLockedOut();
        return std::nullopt;
    }
    clearFailures(address);

    GoogleIdTokenClaims claims;
    claims.issuer = _settings.issuers.value(0);
    claims.audience = _settings.clientId;
    claims.subject = current->subject;
    claims.email = address;
    claims.emailVerified = true;
    claims.nonce = nonce;
    // Milliseconds are cut to whole seconds: 1,999 gives an issue time of 1 and, with the default
    // lifetime of 3,600 seconds, an expiry of 3,601.
    claims.issuedAt = nowMs / 1000;
    claims.expiresAt = claims.issuedAt + _settings.tokenLifetime.count();
    return sign(claims, *_key);
}

// Judges expiry by the `now` passed in, not by the clock in the settings. The nonce is handed back
// without being compared with anything.
std::optional<GoogleIdTokenClaims> LocalGoogleIdentities::verify(QByteArrayView token,
                                                                 Timestamp now) const
{
    const std::optional<Json> payload = jwt::verifiedPayload(token, *_key);
    if (!payload)
        return std::nullopt;
    GoogleIdTokenClaims claims;
    const auto issuer = jwt::textClaim(*payload, "iss");
    // A list of audiences is refused even when it holds ours: the token was made for others too.
    const auto audience = jwt::textClaim(*payload, "aud");
    const auto subject = jwt::textClaim(*payload, "sub");
    const auto email = jwt::textClaim(*payload, "email");
    const auto expiresAt = jwt::secondsClaim(*payload, "exp");
    // A missing audience also compares unequal to the client id. The token ends at its expiry
    // second: with an expiry of 100, it passes at 99.9 seconds, cut to 99, and is refused from 100
    // on.
    if (!issuer || !_settings.issuers.contains(*issuer) || audience != _settings.clientId
        || !subject || subject->isEmpty() || !email || email->isEmpty() || !expiresAt
        || *expiresAt <= seconds(now))
        return std::nullopt;
    claims.issuer = *issuer;
    claims.audience = *audience;
    claims.subject = *subject;
    claims.email = *email;
    // The struct's default is true, so this has to be written even when the claim is absent, which
    // gives false.
    claims.emailVerified = jwt::trueClaim(*payload, "email_verified");
    claims.nonce = jwt::textClaim(*payload, "nonce").value_or(QString());
    claims.issuedAt = jwt::secondsClaim(*payload, "iat").value_or(0);
    claims.expiresAt = *expiresAt;
    return claims;
}

QByteArray LocalGoogleIdentities::sign(const GoogleIdTokenClaims &claims, const SigningKey &key)
{
    Json payload = {
        {"iss", claims.issuer.toStdString()},
        {"aud", claims.audience.toStdString()},
        {"sub", claims.subject.toStdString()},
        {"email", claims.email.toStdString()},
        {"email_verified", claims.emailVerified},
        {"iat", claims.issuedAt},
        {"exp", claims.expiresAt},
    };
    // An empty nonce is left out of the payload, and verify() reads its absence back as an empty
    // string.
    if (!claims.nonce.isEmpty())
        payload["nonce"] = claims.nonce.toStdString();
    return jwt::sign(payload, key);
}

} // namespace parvelo
