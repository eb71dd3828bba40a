#pragma once

#include "backend/auth/signing_key.h"
#include "platform/value.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

struct sqlite3;

namespace parvelo {

class Clock;

/// What a Google ID token of our identity page says. Times are whole seconds since the epoch.
struct GoogleIdTokenClaims
{
    QString issuer;
    QString audience;
    QString subject;
    QString email;
    bool emailVerified = true;
    QString nonce;
    qint64 issuedAt = 0;
    qint64 expiresAt = 0;
};

/// The Google identities of local mode: an address with an Argon2id password, made by the
/// admin command, that the sign-in page proves by minting a Google-shaped ID token (a JWT
/// signed with this installation's own identity key, never built in).
///
/// The auth server accepts a Google credential only through verify(): the signature of this
/// key, an issuer of `issuers`, `clientId` as the only audience, an unexpired token and an
/// address.
class LocalGoogleIdentities
{
public:
    struct Settings
    {
        /// The identities' SQLite file.
        QString databasePath;
        /// The identity key's file (made on first use, readable only by its owner).
        QString signingKeyPath;
        QString clientId;
        /// The first is the one minted; either is accepted.
        QStringList issuers;
        /// Argon2id cost; lower values are for tests only.
        quint64 passwordHashOpsLimit = 2;
        quint64 passwordHashMemLimit = 64ull * 1024 * 1024;
        /// Failed proofs allowed per address within the window before a lockout, as password
        /// sign-ins have.
        int maxFailures = 5;
        std::chrono::seconds failureWindow {15 * 60};
        std::chrono::seconds lockout {15 * 60};
        std::chrono::seconds tokenLifetime {3600};
        /// The system clock when null.
        const Clock *clock = nullptr;
    };

    explicit LocalGoogleIdentities(Settings settings);
    ~LocalGoogleIdentities();
    LocalGoogleIdentities(const LocalGoogleIdentities &) = delete;
    LocalGoogleIdentities &operator=(const LocalGoogleIdentities &) = delete;

    /// Makes an identity (the admin command); hashes on the calling thread. Throws
    /// AuthServerError (INVALID_EMAIL, WEAK_PASSWORD, EMAIL_EXISTS).
    void create(const QString &email, const QString &password);

    /// The address and password of an identity: a signed ID token for `nonce`, or none for a
    /// wrong password or an unknown address alike (counted against the address). Hashes on the
    /// calling thread: callers run it off the thread that serves requests; several may run at
    /// once. Throws AuthServerError TOO_MANY_ATTEMPTS_TRY_LATER (status 429) while the address
    /// is locked out, including by this failure, and StateError when hashing fails.
    std::optional<QByteArray> mint(const QString &email, const QString &password,
                                   const QString &nonce);

    /// The claims of a token this installation minted, or none. Reads no file: any thread.
    std::optional<GoogleIdTokenClaims> verify(QByteArrayView token, Timestamp now) const;

    /// A token over `claims` signed with `key` (tests make foreign and expired ones with it).
    static QByteArray sign(const GoogleIdTokenClaims &claims, const SigningKey &key);

    const Settings &settings() const { return _settings; }

private:
    struct Identity
    {
        QString subject;
        QByteArray passwordHash;
    };

    void exec(const char *sql);
    std::optional<Identity> identity(const QString &email) const;
    bool lockedOut(const QString &email, qint64 nowMs) const;
    /// Counts a failed proof at the address; true when it locks the address.
    bool countFailure(const QString &email, qint64 nowMs);
    void clearFailures(const QString &email);
    /// What an unknown address is checked against, so that it costs what a real one does.
    QByteArray dummyHash();
    Timestamp now() const;

    Settings _settings;
    std::optional<SigningKey> _key;
    sqlite3 *_db = nullptr;
    /// Keeps the failure counts of concurrent proofs from overwriting each other.
    mutable QMutex _mutex;
    QMutex _dummyMutex;
    QByteArray _dummyHash;
};

} // namespace parvelo
