/*
 * Keeps accounts, sessions, sign-in failures, single-use codes and the outboxes of mails and texts
 * in one SQLite database. The constructor opens the file and brings its tables up to date before
 * any other method can run. Methods then prepare a short-lived statement on the shared connection,
 * and those whose steps belong together wrap them in a transaction. Errors pass through one
 * function, which separates a taken unique value from other failures, so that several writers can
 * answer false for a duplicate. Expiry and similar rules are mostly left to the caller, which
 * reads a record first and then consumes it.
 */
#include "backend/auth/account_store.h"

#include "backend/sqlite/sqlite_statement.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace parvelo {

namespace {

// Thrown inside this file when a unique or primary key value is already there. insert, setEmail,
// setPhoneNumber and addGoogleLink catch it and return false.
struct UniqueViolation
{ };

// Turns an SQLite error into an exception and does not return. The low byte of a result code is
// its basic kind: a UNIQUE clash may arrive as 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT. The
// extended code then tells a duplicate from other broken constraints, such as a missing foreign
// key, which become a StateError.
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

// Hands fail to the shared statement class, so that a failing statement here ends in the same two
// exceptions as exec().
class Statement : public sqlite::Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
        : sqlite::Statement(db, sql, &fail)
    { }
};

} // namespace

// A constructor that throws gets no destructor call, so both failure paths close the handle
// themselves. SQLite can return a handle even when opening fails.
AccountStore::AccountStore(const QString &path)
{
    sqlite::preparePrivateDatabaseFile(path);
    if (sqlite3_open_v2(path.toUtf8().constData(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // Copied before the close, because the message text belongs to the handle.
        const QString message = QString::fromUtf8(sqlite3_errmsg(_db));
        sqlite3_close(_db);
        throw StateError(QStringLiteral("The account database cannot be opened: %1").arg(message));
    }
    // Waits up to 5000 ms for a lock held by another connection, for instance a second process on
    // the same data folder, before a statement fails as busy.
    sqlite3_busy_timeout(_db, 5000);
    try {
        createSchema();
    } catch (...) {
        sqlite3_close(_db);
        throw;
    }
}

// Runs at every opening. IF NOT EXISTS leaves a table that is already there as it is, so a changed
// column needs its own upgrade step, placed right after the table it changes. The foreign key
// setting belongs to the connection, not to the file, and has to be switched on each time.
void AccountStore::createSchema()
{
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA foreign_keys=ON");
    // email and phone_number are UNIQUE but may be NULL. SQLite treats NULLs as different from
    // each other, so many accounts can lack an address or a number without clashing.
    exec(R"(CREATE TABLE IF NOT EXISTS accounts (
        uid TEXT PRIMARY KEY,
        email TEXT UNIQUE,
        password_hash BLOB,
        email_verified INTEGER NOT NULL DEFAULT 0,
        phone_number TEXT UNIQUE,
        disabled INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        last_login_at INTEGER NOT NULL DEFAULT 0))");
    allowAccountsWithoutEmailOrPassword();
    // Keyed by address with no reference to accounts, so failures can also be counted for an
    // address that has no account.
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
        used INTEGER NOT NULL DEFAULT 0,
        new_email TEXT))");
    addNewEmailToActionCodes();
    // The primary key on subject and the UNIQUE uid make the link one to one: a Google identity
    // belongs to one account at most, and an account has one at most.
    exec(R"(CREATE TABLE IF NOT EXISTS google_links (
        subject TEXT PRIMARY KEY,
        uid TEXT NOT NULL UNIQUE REFERENCES accounts(uid) ON DELETE CASCADE,
        email TEXT NOT NULL))");
    exec(R"(CREATE TABLE IF NOT EXISTS phone_verifications (
        id TEXT PRIMARY KEY,
        code_hash BLOB NOT NULL,
        phone_number TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        expires_at INTEGER NOT NULL,
        wrong_tries INTEGER NOT NULL DEFAULT 0,
        used INTEGER NOT NULL DEFAULT 0))");
    exec("CREATE INDEX IF NOT EXISTS phone_verifications_sent ON phone_verifications(created_at)");
    exec("CREATE INDEX IF NOT EXISTS phone_verifications_number ON "
         "phone_verifications(phone_number, created_at)");
    // AUTOINCREMENT does not hand out a used id again, even after rows are deleted, so id order
    // stays the order of writing.
    exec(R"(CREATE TABLE IF NOT EXISTS text_outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        recipient TEXT NOT NULL,
        body TEXT NOT NULL,
        created_at INTEGER NOT NULL))");
    exec(R"(CREATE TABLE IF NOT EXISTS outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        recipient TEXT NOT NULL,
        subject TEXT NOT NULL,
        body TEXT NOT NULL,
        link TEXT NOT NULL,
        created_at INTEGER NOT NULL))");
}

// sqlite3_close refuses while a statement is still open. The statements here are locals of the
// methods, so they are gone by now.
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

// Runs the steps and commits them, or undoes them and passes the exception on. Inner calls all
// name their savepoint "inner"; SQLite takes the most recent one of that name, so deeper nesting
// still matches the right level.
void AccountStore::transaction(const std::function<void()> &steps)
{
    // An inner call is a savepoint, so that a step that commits by itself elsewhere commits
    // with the caller's work here.
    const bool outer = _transactionDepth == 0;
    // IMMEDIATE takes the write lock at the start. With a plain BEGIN, steps that read first and
    // write later could fail as busy halfway, when another connection has written in between.
    exec(outer ? "BEGIN IMMEDIATE" : "SAVEPOINT inner");
    ++_transactionDepth;
    try {
        steps();
        --_transactionDepth;
        exec(outer ? "COMMIT" : "RELEASE inner");
    } catch (...) {
        --_transactionDepth;
        if (outer) {
            // Calls SQLite directly and ignores the result, so that a failed rollback cannot
            // replace the exception being passed on.
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
            // ROLLBACK TO undoes the work but leaves the savepoint open; the RELEASE then removes
            // it, so that the outer transaction goes on as before.
            sqlite3_exec(_db, "ROLLBACK TO inner", nullptr, nullptr, nullptr);
            sqlite3_exec(_db, "RELEASE inner", nullptr, nullptr, nullptr);
        }
        throw;
    }
}

// Rebuilds accounts if its email column is still NOT NULL, and otherwise changes nothing. It must
// not be called inside a transaction, because SQLite ignores a change of foreign_keys there.
void AccountStore::allowAccountsWithoutEmailOrPassword()
{
    // SQLite cannot drop a NOT NULL: the table is copied into one without it. Foreign keys are
    // off meanwhile, or dropping the old table would delete every session and action code
    // with it; the check before the commit proves that every reference still holds.
    exec("PRAGMA foreign_keys=OFF");
    try {
        transaction([this] {
            bool emailRequired = false;
            {
                // Finished before the drop, which a statement still reading would block.
                Statement columns(_db,
                                  "SELECT \"notnull\" FROM pragma_table_info('accounts') "
                                  "WHERE name = 'email'");
                // Read under the write lock, so if two processes open an old file together, the
                // second waits and then finds the table already rebuilt.
                emailRequired = columns.step() && columns.integer(0) != 0;
            }
            if (!emailRequired)
                return;
            exec(R"(CREATE TABLE accounts_new (
                uid TEXT PRIMARY KEY,
                email TEXT UNIQUE,
                password_hash BLOB,
                email_verified INTEGER NOT NULL DEFAULT 0,
                phone_number TEXT UNIQUE,
                disabled INTEGER NOT NULL DEFAULT 0,
                created_at INTEGER NOT NULL,
                last_login_at INTEGER NOT NULL DEFAULT 0))");
            exec("INSERT INTO accounts_new (uid, email, password_hash, email_verified, "
                 "phone_number, disabled, created_at, last_login_at) SELECT uid, email, "
                 "password_hash, email_verified, phone_number, disabled, created_at, "
                 "last_login_at FROM accounts");
            // The new table takes the old name only after the old one is gone. Renaming the old
            // table away first could make the REFERENCES clauses of the other tables follow it.
            exec("DROP TABLE accounts");
            exec("ALTER TABLE accounts_new RENAME TO accounts");
            // Gives one row for each broken reference, so a single row is enough to refuse. The
            // throw rolls the whole copy back and leaves the old table in place.
            Statement check(_db, "PRAGMA foreign_key_check");
            if (check.step())
                throw StateError(
                    QStringLiteral("The account database could not be brought up to date."));
        });
    } catch (...) {
        // The connection must not be left with foreign keys off. Called directly, so that the
        // first exception is the one that gets out.
        sqlite3_exec(_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
        throw;
    }
    exec("PRAGMA foreign_keys=ON");
}

// Adds the column to a table that lacks it. ADD COLUMN fails on a name that exists, hence the
// count first; its statement ends with the block, before the table is altered.
void AccountStore::addNewEmailToActionCodes()
{
    bool missing = false;
    {
        Statement column(_db,
                         "SELECT COUNT(*) FROM pragma_table_info('action_codes') WHERE name = "
                         "'new_email'");
        missing = column.step() && column.integer(0) == 0;
    }
    if (missing)
        exec("ALTER TABLE action_codes ADD COLUMN new_email TEXT");
}

// The shared look-up behind the four by... methods. `column` is pasted into the SQL and must
// therefore be a fixed text from this file; only `value` is bound. The LEFT JOIN keeps accounts
// without a Google link, and the unique uid in google_links prevents a second row for one account.
std::optional<Account> AccountStore::accountWhere(const char *column, const QString &value) const
{
    const QByteArray sql
        = QByteArray("SELECT a.uid, a.email, a.password_hash, a.email_verified, a.phone_number, "
                     "a.disabled, a.created_at, a.last_login_at, g.subject, g.email FROM "
                     "accounts a LEFT JOIN google_links g ON g.uid = a.uid WHERE ")
        + column + " = ?1";
    Statement statement(_db, sql.constData());
    statement.bind(1, value);
    if (!statement.step())
        return std::nullopt;
    Account account;
    account.uid = statement.text(0);
    // A NULL address becomes an empty text in Account; insert makes the opposite change.
    account.email = statement.optionalText(1).value_or(QString());
    account.passwordHash = statement.blob(2);
    account.emailVerified = statement.integer(3) != 0;
    account.phoneNumber = statement.optionalText(4);
    account.disabled = statement.integer(5) != 0;
    account.createdAt = statement.integer(6);
    account.lastLoginAt = statement.integer(7);
    if (!statement.isNull(8))
        account.google = GoogleLink {statement.text(8), statement.text(9)};
    return account;
}

// An account without an address has an empty one in memory, so an empty search must match nobody.
// The comparison is exact, upper and lower case included, so callers have to pass the address in
// the form in which it was stored.
std::optional<Account> AccountStore::byEmail(const QString &email) const
{
    if (email.isEmpty())
        return std::nullopt;
    return accountWhere("a.email", email);
}

std::optional<Account> AccountStore::byUid(const QString &uid) const
{
    return accountWhere("a.uid", uid);
}

std::optional<Account> AccountStore::byPhoneNumber(const QString &phoneNumber) const
{
    return accountWhere("a.phone_number", phoneNumber);
}

std::optional<Account> AccountStore::byGoogleSubject(const QString &subject) const
{
    return accountWhere("g.subject", subject);
}

// Returns false when the uid, address, phone number or Google subject is taken. The account and
// its link are written in one transaction, so a taken subject also takes back the new account row.
// lastLoginAt is not written and starts at 0.
bool AccountStore::insert(const Account &account)
{
    Statement statement(_db,
                        "INSERT INTO accounts (uid, email, password_hash, email_verified, "
                        "phone_number, disabled, created_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                        "?6, ?7)");
    // Empty values are stored as NULL. Two accounts with an empty text as address would break the
    // UNIQUE rule, while two NULLs do not.
    statement.bind(1, account.uid)
        .bind(2, account.email.isEmpty() ? std::nullopt : std::optional(account.email))
        .bindBlob(
            3, account.passwordHash.isEmpty() ? std::nullopt : std::optional(account.passwordHash))
        .bind(4, qint64(account.emailVerified))
        .bind(5, account.phoneNumber)
        .bind(6, qint64(account.disabled))
        .bind(7, account.createdAt);
    try {
        transaction([&] {
            statement.step();
            if (account.google) {
                Statement link(
                    _db, "INSERT INTO google_links (subject, uid, email) VALUES (?1, ?2, ?3)");
                link.bind(1, account.google->subject)
                    .bind(2, account.uid)
                    .bind(3, account.google->email);
                link.step();
            }
        });
    } catch (const UniqueViolation &) {
        return false;
    }
    return true;
}

// The foreign keys delete the account's refresh tokens, action codes and Google link with it.
// Sign-in failures and phone verifications do not refer to accounts and stay.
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

// Replaces the whole record of this address; adding up the count is the caller's work. Rows whose
// forget_at has been reached are deleted on the way, which keeps the table from growing with
// addresses that are no longer tried.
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

// Finds the address through the account, so it clears the failures of the address the account has
// at this moment. For an account without one the comparison is with NULL, and nothing is deleted.
void AccountStore::clearSignInFailures(const QString &uid)
{
    Statement clear(_db,
                    "DELETE FROM sign_in_failures WHERE email = (SELECT email FROM "
                    "accounts WHERE uid = ?1)");
    clear.bind(1, uid);
    clear.step();
}

// A successful sign-in also resets the failure count, together with the new login time.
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

// The address and its verified flag change in one statement, so a new address never carries the
// proof of the old one. False means that another account has the address and nothing changed; true
// means only that there was no clash, not that the uid exists.
bool AccountStore::setEmail(const QString &uid, const QString &email, bool verified)
{
    Statement statement(_db, "UPDATE accounts SET email = ?2, email_verified = ?3 WHERE uid = ?1");
    statement.bind(1, uid).bind(2, email).bind(3, qint64(verified));
    try {
        statement.step();
    } catch (const UniqueViolation &) {
        return false;
    }
    return true;
}

// A new password also lifts a sign-in lock on the account's address. Refresh tokens are left
// alone; ending the sessions takes a call of revokeRefreshTokens.
void AccountStore::setPasswordHash(const QString &uid, const QByteArray &hash)
{
    inTransaction([&] {
        Statement update(_db, "UPDATE accounts SET password_hash = ?2 WHERE uid = ?1");
        update.bind(1, uid).bindBlob(2, hash);
        update.step();
        clearSignInFailures(uid);
    });
}

// nullopt removes the number. False means that another account holds it, and the old number stays.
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

// Sets the flag only. Refresh tokens stay in their table, and refreshGrant does not look at the
// flag.
void AccountStore::setDisabled(const QString &uid, bool disabled)
{
    Statement statement(_db, "UPDATE accounts SET disabled = ?2 WHERE uid = ?1");
    statement.bind(1, uid).bind(2, qint64(disabled));
    statement.step();
}

// False covers two cases: the subject is linked to an account already, or this account already has
// a link. An unknown uid breaks the foreign key instead and ends in a StateError.
bool AccountStore::addGoogleLink(const QString &uid, const GoogleLink &link)
{
    Statement statement(_db, "INSERT INTO google_links (subject, uid, email) VALUES (?1, ?2, ?3)");
    statement.bind(1, link.subject).bind(2, uid).bind(3, link.email);
    try {
        statement.step();
    } catch (const UniqueViolation &) {
        return false;
    }
    return true;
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

// Reading a grant neither uses it up nor checks its age. authTime is the value given when the
// token was added, separate from the row's created_at.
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

// The row starts unused through the column's default. An empty newEmail is stored as NULL and read
// back as empty.
void AccountStore::addActionCode(const QByteArray &codeHash, const ActionCode &code)
{
    Statement statement(_db,
                        "INSERT INTO action_codes (code_hash, uid, kind, email, "
                        "expires_at, new_email) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    statement.bindBlob(1, codeHash)
        .bind(2, code.uid)
        .bind(3, code.kind)
        .bind(4, code.email)
        .bind(5, code.expiresAt)
        .bind(6, code.newEmail.isEmpty() ? std::nullopt : std::optional(code.newEmail));
    statement.step();
}

// Returns used and expired codes too, so the caller can tell these cases apart and must check both
// fields.
std::optional<ActionCode> AccountStore::actionCode(const QByteArray &codeHash) const
{
    Statement statement(_db,
                        "SELECT uid, kind, email, expires_at, used, new_email FROM action_codes "
                        "WHERE code_hash = ?1");
    statement.bindBlob(1, codeHash);
    if (!statement.step())
        return std::nullopt;
    // The values fill ActionCode by position, so the column order of the SELECT, these indexes and
    // the order of the struct's fields must change together.
    return ActionCode {statement.text(0),         statement.text(1),
                       statement.text(2),         statement.integer(3),
                       statement.integer(4) != 0, statement.optionalText(5).value_or(QString())};
}

// The test and the mark are one UPDATE: of two callers with the same code, the first changes one
// row and gets true, the second changes none and gets false. Expiry is not checked here.
bool AccountStore::consumeActionCode(const QByteArray &codeHash)
{
    Statement statement(_db, "UPDATE action_codes SET used = 1 WHERE code_hash = ?1 AND used = 0");
    statement.bindBlob(1, codeHash);
    statement.step();
    return statement.changes() == 1;
}

// The limit itself is not counted: with `since` 1000, a row made at 1000 is left out and one made
// at 1001 is in. Rows that addPhoneVerification has pruned are missing from the count, so its
// forgetBefore must not lie after the start of a window counted here.
int AccountStore::phoneVerificationsSince(qint64 since, const QString &phoneNumber) const
{
    Statement statement(_db,
                        "SELECT COUNT(*) FROM phone_verifications WHERE created_at > ?1 AND "
                        "(?2 = '' OR phone_number = ?2)");
    statement.bind(1, since).bind(2, phoneNumber);
    // COUNT gives one row even when nothing matches, so the result of the step needs no check.
    statement.step();
    return int(statement.integer(0));
}

// The code and the text that carries it are committed together, so a failure leaves neither
// without the other. The new row starts with no wrong tries and unused, by the column defaults.
void AccountStore::addPhoneVerification(const PhoneVerificationRecord &verification,
                                        const OutboxText &text, qint64 forgetBefore)
{
    transaction([&] {
        Statement prune(_db, "DELETE FROM phone_verifications WHERE created_at < ?1");
        prune.bind(1, forgetBefore);
        prune.step();
        Statement insert(_db,
                         "INSERT INTO phone_verifications (id, code_hash, phone_number, "
                         "created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        insert.bind(1, verification.id)
            .bindBlob(2, verification.codeHash)
            .bind(3, verification.phoneNumber)
            .bind(4, verification.createdAt)
            .bind(5, verification.expiresAt);
        insert.step();
        Statement outbox(_db,
                         "INSERT INTO text_outbox (recipient, body, created_at) VALUES (?1, ?2, "
                         "?3)");
        outbox.bind(1, text.to).bind(2, text.body).bind(3, text.createdAt);
        outbox.step();
    });
}

// Also returns used, expired or exhausted verifications; consumePhoneVerification applies those
// limits.
std::optional<PhoneVerificationRecord> AccountStore::phoneVerification(const QString &id) const
{
    Statement statement(_db,
                        "SELECT id, code_hash, phone_number, created_at, expires_at, "
                        "wrong_tries, used FROM phone_verifications WHERE id = ?1");
    statement.bind(1, id);
    if (!statement.step())
        return std::nullopt;
    return PhoneVerificationRecord {statement.text(0),        statement.blob(1),
                                    statement.text(2),        statement.integer(3),
                                    statement.integer(4),     int(statement.integer(5)),
                                    statement.integer(6) != 0};
}

// The addition happens inside the database, so two wrong tries at the same time both count, which
// reading and writing back could miss.
void AccountStore::countWrongTry(const QString &id)
{
    Statement statement(
        _db, "UPDATE phone_verifications SET wrong_tries = wrong_tries + 1 WHERE id = ?1");
    statement.bind(1, id);
    statement.step();
}

// Checks the limits and marks the row in one UPDATE, so a verification succeeds once at most. With
// maxWrongTries 5, a row with 4 wrong tries passes and one with 5 does not; a row whose expires_at
// equals `now` has expired. The code is not compared here, so the caller must match its hash
// first.
bool AccountStore::consumePhoneVerification(const QString &id, int maxWrongTries, qint64 now)
{
    Statement statement(_db,
                        "UPDATE phone_verifications SET used = 1 WHERE id = ?1 AND used = 0 AND "
                        "wrong_tries < ?2 AND expires_at > ?3");
    statement.bind(1, id).bind(2, qint64(maxWrongTries)).bind(3, now);
    statement.step();
    return statement.changes() == 1;
}

// Oldest first, because ids grow with each text.
std::vector<OutboxText> AccountStore::texts() const
{
    Statement statement(_db, "SELECT id, recipient, body, created_at FROM text_outbox ORDER BY id");
    std::vector<OutboxText> result;
    while (statement.step())
        result.push_back(
            {statement.integer(0), statement.text(1), statement.text(2), statement.integer(3)});
    return result;
}

// Returns the number the database gave the mail; any id in `mail` is ignored. SQLite keeps the
// last row id per connection, so it has to be read before another insert on this one.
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

// Oldest first, like texts(). The whole outbox is read into memory, bodies included.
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
