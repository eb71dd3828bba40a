#pragma once

#include "backend/auth/account_store.h"
#include "backend/auth/id_token.h"
#include "backend/auth/phone_verification.h"
#include "platform/http/http_message.h"
#include "platform/value.h"

#include <QFuture>
#include <QThreadPool>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class Clock;
class LocalGoogleIdentities;

/// The local auth server: accounts with Argon2id password hashes, verified phone numbers or a
/// linked Google identity, ID tokens signed by the installation's key, refresh tokens, action
/// mails and verification texts. It speaks the cloud auth service's
/// public REST shape so that the same client works against either.
///
/// Passwords are hashed and checked on a pool of its own, so that the thread serving requests
/// goes on with others meanwhile; the database is used only from the serving thread.
class AuthServer
{
public:
    struct Settings
    {
        QString databasePath;
        QString signingKeyPath;
        QString issuer;
        QString audience;
        /// Argon2id cost. Lower values are for tests only.
        quint64 passwordHashOpsLimit = 2;
        quint64 passwordHashMemLimit = 64ull * 1024 * 1024;
        std::chrono::seconds idTokenLifetime {3600};
        /// Failed sign-ins allowed per address within `failureWindow` before a lockout.
        int maxFailedSignIns = 5;
        std::chrono::seconds failureWindow {15 * 60};
        std::chrono::seconds lockout {15 * 60};
        std::chrono::seconds verifyLinkLifetime {24 * 3600};
        std::chrono::seconds resetLinkLifetime {3600};
        /// How long after a sign-in (the ID token's auth_time) its session may still change
        /// the account's login methods.
        std::chrono::seconds recentSignIn {5 * 60};
        /// Where mail links point; the code and mode are added as query items.
        QUrl actionUrl;
        PhoneVerification::Settings phoneVerification;
        /// Checks Google credentials; every one is refused while it is null. It must outlive
        /// the server.
        LocalGoogleIdentities *googleIdentities = nullptr;
        /// The system clock when null.
        const Clock *clock = nullptr;
    };

    static constexpr QByteArrayView kIdentityPrefix = "/identitytoolkit/v1/";
    static constexpr QByteArrayView kTokenPath = "/securetoken/v1/token";

    explicit AuthServer(Settings settings);
    /// Waits for the hashes already running (at most one per pool thread).
    ~AuthServer();
    AuthServer(const AuthServer &) = delete;
    AuthServer &operator=(const AuthServer &) = delete;

    /// Whether `path` belongs to this server.
    static bool serves(QByteArrayView path);
    /// Must be awaited on the thread that made this server.
    QCoro::Task<HttpResponse> handle(HttpRequest request);

    const IdTokenCodec &idTokens() const { return *_idTokens; }
    void setActionUrl(const QUrl &url) { _settings.actionUrl = url; }
    AccountStore &accounts() { return *_accounts; }

    /// Makes an account, hashing on the calling thread (the admin command). Throws
    /// AuthServerError.
    Account createAccount(const QString &email, const QString &password);
    /// The address as accounts keep it, when it and the password may make an account; else
    /// throws AuthServerError (INVALID_EMAIL, MISSING_PASSWORD, WEAK_PASSWORD). Opens nothing.
    static QString checkNewCredentials(const QString &email, const QString &password);
    /// The address as accounts keep it (trimmed, lower case); throws AuthServerError
    /// (INVALID_EMAIL) for anything that is not an address.
    static QString normaliseEmail(const QString &email);

    // What the mail links do, for the REST paths and the admin command alike. They throw
    // AuthServerError: INVALID_OOB_CODE (unknown, used or of the other kind),
    // EXPIRED_OOB_CODE, WEAK_PASSWORD.

    /// Uses up a verification code and marks the account's address verified.
    Account applyEmailVerificationCode(const QString &code);
    /// Uses up an email change code and makes its new address the account's login email,
    /// verified. Refused (INVALID_OOB_CODE) when the account no longer has the address the
    /// change was asked from or the new one has become another account's.
    Account applyEmailChangeCode(const QString &code);
    /// The address a password reset code was sent to; the code stays usable.
    QString checkPasswordResetCode(const QString &code);
    /// Uses up a password reset code, sets the new password and ends the account's sessions.
    /// Returns the account's address. Hashes on the calling thread.
    QString confirmPasswordReset(const QString &code, const QString &newPassword);

private:
    using Json = nlohmann::json;

    struct Session
    {
        QByteArray idToken;
        QByteArray refreshToken;
    };

    /// The account an ID token names, with the token's sign-in time (seconds).
    struct Caller
    {
        Account account;
        qint64 authTime = 0;
    };

    /// The Google identity a credential proves; the address as accounts keep it.
    struct GoogleProof
    {
        QString subject;
        QString email;
    };

    /// Set when the server goes; shared with the pool's jobs and the suspended requests.
    using Stopping = std::shared_ptr<std::atomic_bool>;

    QCoro::Task<Json> signUp(Json body);
    QCoro::Task<Json> signInWithPassword(Json body);
    QCoro::Task<Json> resetPassword(Json body);
    Json lookup(const Json &body);
    Json sendOobCode(const Json &body);
    Json applyActionCode(const Json &body);
    Json refresh(const Json &body);
    Json sendVerificationCode(const Json &body);
    Json signInWithPhoneNumber(const Json &body);
    Json signInWithIdp(const Json &body);

    // Changes of the login methods of the account that the request's ID token names. Each
    // needs a recent sign-in and is one commit; a refusal writes nothing.
    Json linkGoogle(const Json &body);
    /// Links the proven number, or with `replace` puts it in place of the account's number.
    Json linkPhoneNumber(const Json &body, bool replace);
    QCoro::Task<Json> linkEmailPassword(Json body);
    /// Mails a link to the new address; the account stays as it is until the link is opened.
    Json requestEmailChange(const Json &body);

    /// Throws CREDENTIAL_TOO_OLD_LOGIN_AGAIN unless the token's sign-in is recent.
    Caller recentCaller(const Json &body);
    /// Why a password and `email` may not be added to `account`, thrown; nothing otherwise.
    void checkPasswordLink(const Account &account, const QString &email) const;
    /// The reply to a change: the account as it is now and an ID token that says so.
    Json changedAccount(const QString &uid, qint64 authTimeSeconds);
    GoogleProof googleProof(const Json &body) const;

    /// Checks the address and password and that the address is free; the hash is left empty.
    Account newAccount(const QString &email, const QString &password) const;
    /// Stores `account` (hashed) under a fresh uid.
    Account insertAccount(Account account);
    /// Checks the code and the new password; the code stays unused.
    ActionCode checkPasswordReset(const QString &code, const QString &newPassword);
    QString finishPasswordReset(const QString &code, const ActionCode &action,
                                const QByteArray &hash);

    /// Whether the address is locked out now.
    bool lockedOut(const QString &email, qint64 nowMs) const;
    /// Counts a failed sign-in at the address; true when it locks the address.
    bool countFailure(const QString &email, qint64 nowMs);

    QCoro::Task<QByteArray> hashOnPool(QString password);
    QCoro::Task<bool> verifyOnPool(QByteArray hash, QString password);
    /// The hash an unknown address is checked against, so that it costs what a real one does.
    QCoro::Task<QByteArray> dummyHash();

    Account accountForIdToken(const Json &body);
    Caller callerOf(const Json &body);
    Session startSession(const Account &account, qint64 authTimeSeconds);
    QByteArray issueIdToken(const Account &account, qint64 authTimeSeconds);
    /// `newEmail`: where an email change goes, and the mail with it.
    void sendActionMail(const Account &account, const QString &kind, const QString &newEmail = {});
    ActionCode checkActionCode(const QString &code, const QString &kind);
    /// A reset code whose account still has the address it was sent to.
    ActionCode checkResetCode(const QString &code);
    QByteArray hashPassword(const QString &password) const;
    Timestamp now() const;

    Settings _settings;
    std::unique_ptr<AccountStore> _accounts;
    std::unique_ptr<IdTokenCodec> _idTokens;
    std::unique_ptr<PhoneVerification> _phoneVerification;
    Stopping _stopping = std::make_shared<std::atomic_bool>(false);
    std::optional<QFuture<QByteArray>> _dummyHash;
    /// Last, so that it is the first to go: its jobs are waited for before the rest.
    QThreadPool _hashers;
};

/// A refusal of the auth server, with the cloud service's message code ("EMAIL_EXISTS").
class AuthServerError : public std::exception
{
public:
    explicit AuthServerError(QByteArray code, int status = 400)
        : _code(std::move(code))
        , _status(status)
    { }
    const char *what() const noexcept override { return _code.constData(); }
    const QByteArray &code() const { return _code; }
    int status() const { return _status; }

private:
    QByteArray _code;
    int _status;
};

} // namespace parvelo
