#include "backend/auth/account_store.h"

#include "backend/sqlite/sqlite_statement.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace parvelo {

namespace {

struct UniqueViolation
{ };

[[noreturn]] void fail(sqlite3 *db, int rc, const char * /*what*/)
{
    // Callers turn a taken email or phone number into their own refusal.
    const int extended = sqlite3_extended_errcode(db);
    if ((rc & 0xFF) == SQLITE_CONSTRAINT
        && (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY))
        throw UniqueViolation();
    throw StateError(QStringLiteral("The account database failed: %1")
                         .arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

class Statement : public sqlite::Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
        : sqlite::Statement(db, sql, &fail)
    { }
};

} // namespace

AccountStore::AccountStore(const QString &path)
{
    sqlite::preparePrivateDatabaseFile(path);
    if (sqlite3_open_v2(path.toUtf8().constData(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(_db));
        sqlite3_close(_db);
        throw StateError(QStringLiteral("The account database cannot be opened: %1").arg(message));
    }
    sqlite3_busy_timeout(_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA foreign_keys=ON");
    exec(R"(CREATE TABLE IF NOT EXISTS accounts (
        uid TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        password_hash BLOB NOT NULL,
        email_verified INTEGER NOT NULL DEFAULT 0,
        phone_number TEXT UNIQUE,
        disabled INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        last_login_at INTEGER NOT NULL DEFAULT 0,
        failed_sign_ins INTEGER NOT NULL DEFAULT 0,
        failure_window_start INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0))");
    // The three failure columns above are no longer used: the failures are kept per address
    // below. They stay so that files made before open unchanged.
    exec(R"(CREATE TABLE IF NOT EXISTS sign_in_failures (
        email TEXT PRIMARY KEY,
        failures INTEGER NOT NULL,
        window_start INTEGER NOT NULL,
        locked_until INTEGER NOT NULL,
        forget_at INTEGER NOT NULL))");
    exec("CREATE INDEX IF NOT EXISTS sign_in_failures_forget_at ON sign_in_failures(forget_at)");
    exec(R"(CREATE TABLE IF NOT EXISTS refresh_tokens (
        token_hash BLOB PRIMARY KEY,
        uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
        auth_time INTEGER NOT NULL,
        created_at INTEGER NOT NULL))");
    exec(R"(CREATE TABLE IF NOT EXISTS action_codes (
        code_hash BLOB PRIMARY KEY,
        uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
        kind TEXT NOT NULL,
        email TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        used INTEGER NOT NULL DEFAULT 0))");
    exec(R"(CREATE TABLE IF NOT EXISTS outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        recipient TEXT NOT NULL,
        subject TEXT NOT NULL,
        body TEXT NOT NULL,
        link TEXT NOT NULL,
        created_at INTEGER NOT NULL))");
}

AccountStore::~AccountStore()
{
    sqlite3_close(_db);
}

void AccountStore::exec(const char *sql)
{
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(_db, rc, "exec");
}

void AccountStore::inTransaction(const std::function<void()> &steps)
{
    exec("BEGIN IMMEDIATE");
    try {
        steps();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<Account> AccountStore::accountWhere(const char *column, const QString &value) const
{
    const QByteArray sql
        = QByteArray("SELECT uid, email, password_hash, email_verified, phone_number, "
                     "disabled, created_at, last_login_at FROM accounts WHERE ")
        + column + " = ?1";
    Statement statement(_db, sql.constData());
    statement.bind(1, value);
    if (!statement.step())
        return std::nullopt;
    Account account;
    account.uid = statement.text(0);
    account.email = statement.text(1);
    account.passwordHash = statement.blob(2);
    account.emailVerified = statement.integer(3) != 0;
    account.phoneNumber = statement.optionalText(4);
    account.disabled = statement.integer(5) != 0;
    account.createdAt = statement.integer(6);
    account.lastLoginAt = statement.integer(7);
    return account;
}

std::optional<Account> AccountStore::byEmail(const QString &email) const
{
    return accountWhere("email", email);
}

std::optional<Account> AccountStore::byUid(const QString &uid) const
{
    return accountWhere("uid", uid);
}

std::optional<Account> AccountStore::byPhoneNumber(const QString &phoneNumber) const
{
    return accountWhere("phone_number", phoneNumber);
}

bool AccountStore::insert(const Account &account)
{
    Statement statement(_db,
                        "INSERT INTO accounts (uid, email, password_hash, email_verified, "
                        "phone_number, disabled, created_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                        "?6, ?7)");
    statement.bind(1, account.uid)
        .bind(2, account.email)
        .bindBlob(3, account.passwordHash)
        .bind(4, qint64(account.emailVerified))
        .bind(5, account.phoneNumber)
        .bind(6, qint64(account.disabled))
        .bind(7, account.createdAt);
    try {
        statement.step();
    } catch (const UniqueViolation &) {
        return false;
    }
    return true;
}

void AccountStore::remove(const QString &uid)
{
    Statement statement(_db, "DELETE FROM accounts WHERE uid = ?1");
    statement.bind(1, uid);
    statement.step();
}

SignInFailures AccountStore::signInFailures(const QString &email) const
{
    Statement statement(_db,
                        "SELECT failures, window_start, locked_until FROM sign_in_failures "
                        "WHERE email = ?1");
    statement.bind(1, email);
    if (!statement.step())
        return {};
    return {int(statement.integer(0)), statement.integer(1), statement.integer(2)};
}

void AccountStore::setSignInFailures(const QString &email, const SignInFailures &failures,
                                     qint64 forgetAt, qint64 now)
{
    inTransaction([&] {
        Statement prune(_db, "DELETE FROM sign_in_failures WHERE forget_at <= ?1");
        prune.bind(1, now);
        prune.step();
        Statement upsert(_db,
                         "INSERT OR REPLACE INTO sign_in_failures (email, failures, "
                         "window_start, locked_until, forget_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        upsert.bind(1, email)
            .bind(2, qint64(failures.count))
            .bind(3, failures.windowStart)
            .bind(4, failures.lockedUntil)
            .bind(5, forgetAt);
        upsert.step();
    });
}

void AccountStore::clearSignInFailures(const QString &uid)
{
    Statement clear(_db,
                    "DELETE FROM sign_in_failures WHERE email = (SELECT email FROM "
                    "accounts WHERE uid = ?1)");
    clear.bind(1, uid);
    clear.step();
}

void AccountStore::recordSignIn(const QString &uid, qint64 at)
{
    inTransaction([&] {
        Statement update(_db, "UPDATE accounts SET last_login_at = ?2 WHERE uid = ?1");
        update.bind(1, uid).bind(2, at);
        update.step();
        clearSignInFailures(uid);
    });
}

void AccountStore::setEmailVerified(const QString &uid, bool verified)
{
    Statement statement(_db, "UPDATE accounts SET email_verified = ?2 WHERE uid = ?1");
    statement.bind(1, uid).bind(2, qint64(verified));
    statement.step();
}

void AccountStore::setPasswordHash(const QString &uid, const QByteArray &hash)
{
    inTransaction([&] {
        Statement update(_db, "UPDATE accounts SET password_hash = ?2 WHERE uid = ?1");
        update.bind(1, uid).bindBlob(2, hash);
        update.step();
        clearSignInFailures(uid);
    });
}

bool AccountStore::setPhoneNumber(const QString &uid, const std::optional<QString> &phoneNumber)
{
    Statement statement(_db, "UPDATE accounts SET phone_number = ?2 WHERE uid = ?1");
    statement.bind(1, uid).bind(2, phoneNumber);
    try {
        statement.step();
    } catch (const UniqueViolation &) {
        return false;
    }
    return true;
}

void AccountStore::setDisabled(const QString &uid, bool disabled)
{
    Statement statement(_db, "UPDATE accounts SET disabled = ?2 WHERE uid = ?1");
    statement.bind(1, uid).bind(2, qint64(disabled));
    statement.step();
}

void AccountStore::addRefreshToken(const QByteArray &tokenHash, const RefreshGrant &grant,
                                   qint64 now)
{
    Statement statement(_db,
                        "INSERT INTO refresh_tokens (token_hash, uid, auth_time, "
                        "created_at) VALUES (?1, ?2, ?3, ?4)");
    statement.bindBlob(1, tokenHash).bind(2, grant.uid).bind(3, grant.authTime).bind(4, now);
    statement.step();
}

std::optional<RefreshGrant> AccountStore::refreshGrant(const QByteArray &tokenHash) const
{
    Statement statement(_db, "SELECT uid, auth_time FROM refresh_tokens WHERE token_hash = ?1");
    statement.bindBlob(1, tokenHash);
    if (!statement.step())
        return std::nullopt;
    return RefreshGrant {statement.text(0), statement.integer(1)};
}

void AccountStore::revokeRefreshTokens(const QString &uid)
{
    Statement statement(_db, "DELETE FROM refresh_tokens WHERE uid = ?1");
    statement.bind(1, uid);
    statement.step();
}

void AccountStore::addActionCode(const QByteArray &codeHash, const ActionCode &code)
{
    Statement statement(_db,
                        "INSERT INTO action_codes (code_hash, uid, kind, email, "
                        "expires_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    statement.bindBlob(1, codeHash)
        .bind(2, code.uid)
        .bind(3, code.kind)
        .bind(4, code.email)
        .bind(5, code.expiresAt);
    statement.step();
}

std::optional<ActionCode> AccountStore::actionCode(const QByteArray &codeHash) const
{
    Statement statement(_db,
                        "SELECT uid, kind, email, expires_at, used FROM action_codes "
                        "WHERE code_hash = ?1");
    statement.bindBlob(1, codeHash);
    if (!statement.step())
        return std::nullopt;
    return ActionCode {statement.text(0), statement.text(1), statement.text(2),
                       statement.integer(3), statement.integer(4) != 0};
}

bool AccountStore::consumeActionCode(const QByteArray &codeHash)
{
    Statement statement(_db, "UPDATE action_codes SET used = 1 WHERE code_hash = ?1 AND used = 0");
    statement.bindBlob(1, codeHash);
    statement.step();
    return statement.changes() == 1;
}

qint64 AccountStore::addMail(const OutboxMail &mail)
{
    Statement statement(_db,
                        "INSERT INTO outbox (recipient, subject, body, link, created_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
    statement.bind(1, mail.to)
        .bind(2, mail.subject)
        .bind(3, mail.body)
        .bind(4, mail.link)
        .bind(5, mail.createdAt);
    statement.step();
    return sqlite3_last_insert_rowid(_db);
}

std::vector<OutboxMail> AccountStore::mails() const
{
    Statement statement(_db,
                        "SELECT id, recipient, subject, body, link, created_at FROM outbox "
                        "ORDER BY id");
    std::vector<OutboxMail> result;
    while (statement.step()) {
        result.push_back({statement.integer(0), statement.text(1), statement.text(2),
                          statement.text(3), statement.text(4), statement.integer(5)});
    }
    return result;
}

} // namespace parvelo
