#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct sqlite3;

namespace parvelo {

/// One account of the local auth server. Times are milliseconds since the Unix epoch.
struct Account
{
    QString uid;
    QString email; ///< lower-case
    QByteArray passwordHash; ///< Argon2id string, never the password
    bool emailVerified = false;
    std::optional<QString> phoneNumber;
    bool disabled = false;
    qint64 createdAt = 0;
    qint64 lastLoginAt = 0;
};

/// The failed sign-ins at one address, whether or not it has an account, so that the lockout
/// does not tell which addresses do.
struct SignInFailures
{
    int count = 0;
    qint64 windowStart = 0;
    qint64 lockedUntil = 0;
};

struct RefreshGrant
{
    QString uid;
    qint64 authTime = 0; ///< seconds
};

struct ActionCode
{
    QString uid;
    QString kind; ///< "VERIFY_EMAIL" or "PASSWORD_RESET"
    QString email;
    qint64 expiresAt = 0;
    bool used = false;
};

struct OutboxMail
{
    qint64 id = 0;
    QString to;
    QString subject;
    QString body;
    QString link;
    qint64 createdAt = 0;
};

/// The auth server's SQLite file: accounts, refresh tokens and action codes (both kept only
/// as SHA-256 hashes), and the outbox of mails.
class AccountStore
{
public:
    explicit AccountStore(const QString &path);
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    std::optional<Account> byEmail(const QString &email) const;
    std::optional<Account> byUid(const QString &uid) const;
    std::optional<Account> byPhoneNumber(const QString &phoneNumber) const;
    /// False when the email or uid is taken.
    bool insert(const Account &account);
    /// Deletes the account with its refresh tokens and action codes.
    void remove(const QString &uid);

    /// `email` is the normalised address.
    SignInFailures signInFailures(const QString &email) const;
    /// Keeps the record until `forgetAt` and drops the records of other addresses that are
    /// past theirs, so that guessed addresses do not pile up.
    void setSignInFailures(const QString &email, const SignInFailures &failures, qint64 forgetAt,
                           qint64 now);

    /// Also clears the failed sign-ins at the account's address.
    void recordSignIn(const QString &uid, qint64 at);
    void setEmailVerified(const QString &uid, bool verified);
    /// Also clears the failed sign-ins at the account's address.
    void setPasswordHash(const QString &uid, const QByteArray &hash);
    /// A verified number in E.164, or none to unlink. False when another account has it.
    bool setPhoneNumber(const QString &uid, const std::optional<QString> &phoneNumber);
    void setDisabled(const QString &uid, bool disabled);

    void addRefreshToken(const QByteArray &tokenHash, const RefreshGrant &grant, qint64 now);
    std::optional<RefreshGrant> refreshGrant(const QByteArray &tokenHash) const;
    void revokeRefreshTokens(const QString &uid);

    void addActionCode(const QByteArray &codeHash, const ActionCode &code);
    std::optional<ActionCode> actionCode(const QByteArray &codeHash) const;
    /// Marks the code used; false when it was used already (a second use loses the race).
    bool consumeActionCode(const QByteArray &codeHash);

    qint64 addMail(const OutboxMail &mail);
    std::vector<OutboxMail> mails() const;

private:
    void exec(const char *sql);
    /// Runs `steps` as one commit; a throw rolls them all back.
    void inTransaction(const std::function<void()> &steps);
    /// The account's failed sign-ins are forgotten; part of the caller's transaction.
    void clearSignInFailures(const QString &uid);
    std::optional<Account> accountWhere(const char *column, const QString &value) const;

    sqlite3 *_db = nullptr;
};

} // namespace parvelo
