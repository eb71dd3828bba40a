#pragma once

#include "backend/auth/auth_server.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "backend/triggers/trigger_registry.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace parvelo {

class Clock;
class TimerFactory;

/// The cloud of local mode, inside the program: the auth server and the back end host on one
/// loopback port, with their files in the user's data folder.
class LocalCloud
{
public:
    struct Settings
    {
        /// Holds auth/accounts.sqlite, auth/signing_key and store/documents.sqlite.
        QString dataFolder;
        QString issuer = QStringLiteral("parvelo-local");
        QString audience = QStringLiteral("parvelo-local");
        /// 0: a free port.
        quint16 port = 0;
        /// Argon2id cost; lower values are for tests only.
        quint64 passwordHashOpsLimit = 2;
        quint64 passwordHashMemLimit = 64ull * 1024 * 1024;
        /// The system clock when null.
        const Clock *clock = nullptr;
        /// The back end's maintenance timers; the system's when null.
        TimerFactory *timers = nullptr;
    };

    /// The auth server's files in the data folder; the admin command opens the same ones.
    static AuthServer::Settings authServerSettings(const Settings &settings);
    static QString documentStorePath(const QString &dataFolder);

    LocalCloud(Settings settings, ActionRegistry actions, TriggerRegistry triggers);
    ~LocalCloud();
    LocalCloud(const LocalCloud &) = delete;
    LocalCloud &operator=(const LocalCloud &) = delete;

    /// Opens the document store, the account database and the signing key and starts
    /// listening. Throws
    /// StateError when a file cannot be opened or the port is taken.
    void start();
    /// Stops listening and closes every connection; files are closed.
    void stop();
    bool isRunning() const { return _host != nullptr; }

    /// The back end's host, for the secure action client.
    QUrl hostUrl() const;
    /// The auth client's two base URLs.
    QUrl identityToolkitUrl() const;
    QUrl secureTokenUrl() const;

    AuthServer *auth() const { return _auth.get(); }
    /// The document server the actions write through; null while stopped. Clients of this
    /// process share it.
    std::shared_ptr<SqliteDocumentServer> store() const { return _store; }

private:
    Settings _settings;
    ActionRegistry _actions;
    TriggerRegistry _triggers;
    std::shared_ptr<SqliteDocumentServer> _store;
    // They follow the store's changes, so they go before the store.
    std::vector<std::shared_ptr<void>> _runningTriggers;
    std::unique_ptr<AuthServer> _auth;
    std::unique_ptr<BackEndHost> _host;
};

} // namespace parvelo
