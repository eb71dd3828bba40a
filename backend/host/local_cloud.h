#pragma once

#include "backend/auth/auth_server.h"
#include "backend/auth/local_google_identities.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/trigger_registry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>

class QThread;

namespace parvelo {

class Clock;
class ThreadMailbox;
class TimerFactory;

/// The cloud of local mode, inside the program: the auth server and the back end host on one
/// loopback port, with their files in the user's data folder. It runs on a thread of its own
/// with its own event loop, so that the program's window never waits on its disk, its password
/// hashing or another client; the program's store client reaches its document server through
/// clientServer().
class LocalCloud
{
public:
    struct Settings
    {
        /// Holds auth/accounts.sqlite, auth/signing_key, auth/google_identities.sqlite,
        /// auth/google_identity_key, gateway/signing_key (the local payment gateway's key) and
        /// store/documents.sqlite.
        QString dataFolder;
        QString issuer = QStringLiteral("parvelo-local");
        QString audience = QStringLiteral("parvelo-local");
        /// The Google sign-in's client id and token issuers: names, not secrets.
        QString googleClientId = QStringLiteral("parvelo-local-desktop.apps.local");
        QStringList googleIssuers = {QStringLiteral("accounts.parvelo.local"),
                                     QStringLiteral("https://accounts.parvelo.local")};
        /// 0: a free port.
        quint16 port = 0;
        /// Argon2id cost; lower values are for tests only.
        quint64 passwordHashOpsLimit = 2;
        quint64 passwordHashMemLimit = 64ull * 1024 * 1024;
        /// The system clock when null.
        const Clock *clock = nullptr;
        /// The back end's maintenance timers; the system's when null.
        TimerFactory *timers = nullptr;
        /// Off, everything runs on the calling thread, as the program did before the cloud had
        /// a thread: for tests that drive the cloud with a fake clock or fake timers, which
        /// cannot be driven from two threads, and to measure the old wiring.
        bool ownThread = true;
    };

    /// The auth server's files in the data folder; the admin command opens the same ones.
    static AuthServer::Settings authServerSettings(const Settings &settings);
    /// The local Google identities' files in the data folder; the admin command opens them too.
    static LocalGoogleIdentities::Settings googleIdentitiesSettings(const Settings &settings);
    static QString documentStorePath(const QString &dataFolder);

    LocalCloud(Settings settings, ActionRegistry actions, TriggerRegistry triggers);
    ~LocalCloud();
    LocalCloud(const LocalCloud &) = delete;
    LocalCloud &operator=(const LocalCloud &) = delete;

    /// Opens the document store, the account and identity databases and their keys on the cloud's
    /// thread and starts listening there; the caller resumes once the cloud listens. Throws
    /// StateError when a file cannot be opened or the port is taken.
    QCoro::Task<> startAsync();
    /// Finishes the calls already made to the cloud and refuses later ones, stops listening,
    /// closes every connection and file, and ends the cloud's thread.
    QCoro::Task<> stopAsync();
    /// The same, waiting on this thread: for tools and tests with no event loop to spare.
    void start();
    void stop();
    bool isRunning() const { return _running != nullptr; }
    const Settings &settings() const { return _settings; }

    /// The back end's host, for the secure action client.
    QUrl hostUrl() const;
    /// The auth client's two base URLs.
    QUrl identityToolkitUrl() const;
    QUrl secureTokenUrl() const;
    /// The text-to-speech method of the voice client; it takes no API key.
    QUrl speechSynthesizeUrl() const;
    /// Names this installation's auth service (its issuer and signing key) for the auth client,
    /// whose kept sign-in must not reach another one; empty until a start succeeded.
    QString authService() const { return _authService; }

    /// The document server for a store client on the calling thread: the one the actions
    /// write through, reached on the cloud's thread. Null while stopped.
    std::shared_ptr<DocumentServer> clientServer() const;

    /// Runs `work` on the cloud's thread and waits for it; rethrows what it throws. For tests
    /// and tools that reach into a running cloud: the program never waits on it.
    void runOnCloudThread(const std::function<void()> &work) const;
    /// The cloud's own parts; null while stopped. Use them only inside runOnCloudThread().
    AuthServer *auth() const;
    LocalGoogleIdentities *googleIdentities() const;
    std::shared_ptr<SqliteDocumentServer> store() const;

private:
    struct Running;

    void checkCloudThread() const;
    static std::unique_ptr<Running> open(const Settings &settings, const ActionRegistry &actions,
                                         const TriggerRegistry &triggers);
    void started(std::shared_ptr<Running> running);

    Settings _settings;
    ActionRegistry _actions;
    TriggerRegistry _triggers;
    // Made and closed on the cloud's thread; this thread only reads the pointers.
    std::shared_ptr<Running> _running;
    std::unique_ptr<QThread> _thread;
    /// The cloud's thread; closed there once the cloud's parts are gone.
    std::shared_ptr<ThreadMailbox> _mailbox;
    QUrl _hostUrl;
    QString _authService;
};

} // namespace parvelo
