#pragma once

#include "platform/async/completion.h"
#include "platform/auth/auth_client.h"

#include <QObject>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <map>

namespace parvelo {

class Clock;
class HttpClient;
class SecureStorage;

/// AuthClient over the auth service's public REST interface (the local auth server or a
/// remote one: only the two URLs differ).
///
/// With a secure store in its settings the sign-in outlives the program, as a cloud client's
/// does on a desktop: the refresh token is kept there, and a new client restores it before it
/// tells any listener who is signed in.
class RestAuthClient final : public QObject, public AuthClient
{
    Q_OBJECT

public:
    struct Settings
    {
        /// Base of the account endpoints, e.g. "http://127.0.0.1:8123/identitytoolkit/v1".
        QUrl identityToolkitUrl;
        /// Base of the token endpoint, e.g. "http://127.0.0.1:8123/securetoken/v1".
        QUrl secureTokenUrl;
        /// Sent as the "key" query item when not empty (remote services want one).
        QString apiKey;
        std::chrono::milliseconds timeLimit {30'000};
        /// HttpClient::shared() when null.
        HttpClient *http = nullptr;
        /// The system clock when null.
        const Clock *clock = nullptr;

        /// Where the sign-in is kept between runs. Off while either is missing.
        struct SessionKeeping
        {
            /// Must outlive the client.
            SecureStorage *storage = nullptr;
            /// Names the auth service (the installation) that the kept sign-in belongs to. A
            /// sign-in kept for another one is never sent anywhere: it is cleared.
            QString service;
        };
        SessionKeeping sessionKeeping;
    };

    explicit RestAuthClient(Settings settings, QObject *parent = nullptr);
    ~RestAuthClient() override;

    std::optional<AuthUser> currentUser() const override { return _user; }

    Subscription authStateChanges(UserCallback callback) override;
    Subscription idTokenChanges(UserCallback callback) override;
    Subscription userChanges(UserCallback callback) override;

    QCoro::Task<AuthUser> createUserWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<AuthUser> signInWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<AuthUser> signInWithCredential(AuthCredential credential) override;
    QCoro::Task<> reauthenticateWithCredential(AuthCredential credential) override;
    QCoro::Task<AuthUser> linkWithCredential(AuthCredential credential) override;
    QCoro::Task<> updatePhoneNumber(AuthCredential phoneCredential) override;
    QCoro::Task<> verifyBeforeUpdateEmail(QString newEmail) override;
    QCoro::Task<> sendPasswordResetEmail(QString email) override;
    QCoro::Task<> sendEmailVerification() override;
    QCoro::Task<> reload() override;
    QCoro::Task<> signOut() override;
    QCoro::Task<QString> getIdToken(bool forceRefresh = false) override;
    QCoro::Task<IdTokenResult> getIdTokenResult(bool forceRefresh = false) override;

    QCoro::Task<QString> currentIdToken(bool forceRefresh = false) override;

    /// An ID token this close to expiry is refreshed before it is handed out.
    static constexpr std::chrono::minutes refreshMargin {5};

    /// The secure storage key of the kept sign-in.
    static QString keptSessionKey();
    /// True while the sign-in kept by an earlier run is being restored: meanwhile nobody is
    /// signed in, and listeners get their first event only once it is decided.
    bool isRestoring() const { return _restoring; }
    /// Completes once the kept sign-in matches the session (after a sign-out: is gone), so that
    /// the program does not end between a sign-out and its removal.
    QCoro::Task<> whenSessionKept();

private:
    enum Change : unsigned { AuthState = 1, IdToken = 2, UserData = 4 };
    struct Listener
    {
        unsigned changes;
        UserCallback callback;
        /// Registered during the restore: its first event waits for the restore's outcome.
        bool awaitingFirst = false;
    };

    /// What a request is for: some refusals mean something else there.
    enum RequestKind : unsigned {
        AccountRequest = 0,
        IdentityProviderSignIn = 1,
        Reauthentication = 2
    };

    QCoro::Task<nlohmann::json> post(QUrl url, nlohmann::json body, unsigned kind = AccountRequest);
    QUrl accountsUrl(const QString &method) const;
    QUrl tokenUrl() const;
    QCoro::Task<AuthUser> startSession(nlohmann::json reply);
    /// Posts `body` with the ID token of the user signed in at `generation`, who must be
    /// signed in, and awaits it for that session.
    QCoro::Task<nlohmann::json> postForUser(QString method, nlohmann::json body,
                                            quint64 generation);
    /// Asks the service to change the signed-in account; then takes the new ID token that the
    /// reply carries and reads the account again, so that every listener hears of it.
    QCoro::Task<AuthUser> changeAccount(QString method, nlohmann::json body);
    QCoro::Task<AuthUser> lookup(QString idToken);
    /// Signs out locally when the service says the session is over (disabled, deleted,
    /// revoked), then lets the failure go on to the caller.
    void endSessionIfRevoked(const QString &code, quint64 generation);
    /// Awaits a request made for the session of `generation`: its refusal goes through
    /// endSessionIfRevoked(), and a reply that comes after that session ended is refused.
    template<typename T>
    QCoro::Task<T> forSession(QCoro::Task<T> request, quint64 generation);
    void clearSession();
    bool keepsSessions() const;
    /// Reads the kept sign-in and resumes it (a token refresh, then the account) unless a
    /// sign-in or sign-out came first; clears what cannot be used.
    QCoro::Task<> restoreSession();
    /// Makes the kept sign-in follow the session: the refresh token, or nothing.
    void keepSession();
    QCoro::Task<> writeKeptSession();
    Subscription listen(unsigned changes, UserCallback callback);
    Subscription subscriptionFor(quint64 id);
    void notify(unsigned changes);
    bool cachedTokenIsFresh() const;
    Timestamp now() const;

    Settings _settings;
    std::optional<AuthUser> _user;
    QString _idToken;
    Timestamp _idTokenExpiry;
    QString _refreshToken;
    /// Changes at every sign-in and sign-out, so that a reply for an earlier session is
    /// never applied to a later one.
    quint64 _generation = 0;
    std::map<quint64, Listener> _listeners;
    quint64 _nextListenerId = 1;
    bool _restoring = false;
    /// The kept entry still to be written; empty text: to be removed.
    std::optional<QString> _keptWanted;
    /// Done while no write of the kept entry runs.
    Completion<> _keptIdle;
};

} // namespace parvelo
