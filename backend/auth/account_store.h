#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;

namespace parvelo {

/// The Google identity an account signs in with.
struct GoogleLink
{
    QString subject; ///< the identity's stable id ("sub")
    QString email; ///< the identity's address when it was linked

    bool operator==(const GoogleLink &) const = default;
};

/// One account of the local auth server. Times are milliseconds since the Unix epoch.
struct Account
{
    QString uid;
    QString email; ///< lower-case; empty for an account made by phone
    QByteArray passwordHash; ///< Argon2id string, never the password; empty when it has none
    bool emailVerified = false;
    std::optional<QString> phoneNumber;
    bool disabled = false;
    qint64 createdAt = 0;
    qint64 lastLoginAt = 0;
    std::optional<GoogleLink> google;
};

/// The failed sign-ins at one address, whether or not it has an account, so that the lockout
/// does not tell which addresses do.
struct SignInFailures
{
    int count = 0;
    qint64 windowStart = 0;
    qint64 lockedUntil = 0;

    /// The record after one more failure at `nowMs`: `maxFailures` within `window` lock the
    /// address for `lockout`, and the count then starts again.
    SignInFailures afterFailure(qint64 nowMs, int maxFailures, std::chrono::seconds window,
                                std::chrono::seconds lockout) const
    {
        const qint64 windowMs = qint64(window.count()) * 1000;
        const bool windowOpen = count > 0 && nowMs - windowStart < windowMs;
        SignInFailures after {windowOpen ? count + 1 : 1, windowOpen ? windowStart : nowMs, 0};
        if (after.count >= maxFailures)
            after = {0, 0, nowMs + qint64(lockout.count()) * 1000};
        return after;
    }

    /// Until when the record still counts and must be kept.
    qint64 forgetAt(std::chrono::seconds window) const
    {
        return lockedUntil ? lockedUntil : windowStart + qint64(window.count()) * 1000;
    }
};

struct RefreshGrant
{
    QString uid;
    qint64 authTime = 0; ///< seconds
};

struct ActionCode
{
    QString uid;
    QString kind; ///< "VERIFY_EMAIL", "PASSWORD_RESET" or "VERIFY_AND_CHANGE_EMAIL"
    QString email; ///< the account's address when the code was made
    qint64 expiresAt = 0;
    bool used = false;
    QString newEmail; ///< VERIFY_AND_CHANGE_EMAIL: the address it changes to
};

/// A code sent by text to prove a phone number. The code itself is never kept: only a keyed
/// hash of it.
struct PhoneVerificationRecord
{
    QString id;
    QByteArray codeHash;
    QString phoneNumber;
    qint64 createdAt = 0;
    qint64 expiresAt = 0;
    int wrongTries = 0;
    bool used = false;
};

/// A text message that the local back end would send; it is only kept, for the admin to read.
struct OutboxText
{
    qint64 id = 0;
    QString to;
    QString body;
    qint64 createdAt = 0;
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

/// The auth server's SQLite file: accounts with their Google links, refresh tokens and action
/// codes (both kept only as SHA-256 hashes), phone verifications, and the outboxes of mails and
/// texts. Files of earlier versions are brought up to date when opened.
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
    std::optional<Account> byGoogleSubject(const QString &subject) const;
    /// Also stores the account's Google link. False when the email, phone number, uid or Google
    /// identity is taken.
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
    /// `email` is the normalised address. False when another account has it.
    bool setEmail(const QString &uid, const QString &email, bool verified);
    /// Also clears the failed sign-ins at the account's address.
    void setPasswordHash(const QString &uid, const QByteArray &hash);
    /// A verified number in E.164, or none to unlink. False when another account has it.
    bool setPhoneNumber(const QString &uid, const std::optional<QString> &phoneNumber);
    void setDisabled(const QString &uid, bool disabled);
    /// False when the identity is another account's or the account has one already.
    bool addGoogleLink(const QString &uid, const GoogleLink &link);

    void addRefreshToken(const QByteArray &tokenHash, const RefreshGrant &grant, qint64 now);
    std::optional<RefreshGrant> refreshGrant(const QByteArray &tokenHash) const;
    void revokeRefreshTokens(const QString &uid);

    void addActionCode(const QByteArray &codeHash, const ActionCode &code);
    std::optional<ActionCode> actionCode(const QByteArray &codeHash) const;
    /// Marks the code used; false when it was used already (a second use loses the race).
    bool consumeActionCode(const QByteArray &codeHash);

    /// Verifications sent since `since` to the number, or to anyone when it is empty.
    int phoneVerificationsSince(qint64 since, const QString &phoneNumber = {}) const;
    /// Stores the verification and the text that carries its code, in one commit, and drops
    /// the verifications made before `forgetBefore`.
    void addPhoneVerification(const PhoneVerificationRecord &verification, const OutboxText &text,
                              qint64 forgetBefore);
    std::optional<PhoneVerificationRecord> phoneVerification(const QString &id) const;
    void countWrongTry(const QString &id);
    /// Marks it used unless it is used already, out of tries or expired at `now`: false then.
    bool consumePhoneVerification(const QString &id, int maxWrongTries, qint64 now);

    qint64 addMail(const OutboxMail &mail);
    std::vector<OutboxMail> mails() const;
    /// Oldest first, as mails().
    std::vector<OutboxText> texts() const;

    /// Runs `steps` as one commit; a throw rolls them all back. Calls inside `steps`, this one
    /// included, become part of it.
    void transaction(const std::function<void()> &steps);

private:
    void createSchema();
    void exec(const char *sql);
    /// Accounts of the first version required an email and a password.
    void allowAccountsWithoutEmailOrPassword();
    /// Codes of earlier versions only ever named the account's own address.
    void addNewEmailToActionCodes();
    void inTransaction(const std::function<void()> &steps) { transaction(steps); }
    /// The account's failed sign-ins are forgotten; part of the caller's transaction.
    void clearSignInFailures(const QString &uid);
    std::optional<Account> accountWhere(const char *column, const QString &value) const;

    sqlite3 *_db = nullptr;
    int _transactionDepth = 0;
};

} // namespace parvelo
