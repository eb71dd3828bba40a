#include "backend/host/local_cloud.h"

#include "platform/errors.h"

#include <QDir>

namespace parvelo {

LocalCloud::LocalCloud(Settings settings, ActionRegistry actions, TriggerRegistry triggers)
    : _settings(std::move(settings))
    , _actions(std::move(actions))
    , _triggers(std::move(triggers))
{ }

LocalCloud::~LocalCloud() = default;

AuthServer::Settings LocalCloud::authServerSettings(const Settings &settings)
{
    const QDir folder(settings.dataFolder);
    AuthServer::Settings auth;
    auth.databasePath = folder.filePath(QStringLiteral("auth/accounts.sqlite"));
    auth.signingKeyPath = folder.filePath(QStringLiteral("auth/signing_key"));
    auth.issuer = settings.issuer;
    auth.audience = settings.audience;
    auth.passwordHashOpsLimit = settings.passwordHashOpsLimit;
    auth.passwordHashMemLimit = settings.passwordHashMemLimit;
    auth.clock = settings.clock;
    return auth;
}

QString LocalCloud::documentStorePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("store/documents.sqlite"));
}

void LocalCloud::start()
{
    if (_host)
        return;
    auto authServer = std::make_unique<AuthServer>(authServerSettings(_settings));

    SqliteDocumentServer::Options storeOptions;
    storeOptions.clock = _settings.clock;
    auto store = std::make_shared<SqliteDocumentServer>(documentStorePath(_settings.dataFolder),
                                                        storeOptions);

    BackEndHost::Settings host;
    host.idTokens = &authServer->idTokens();
    host.auth = authServer.get();
    host.clock = _settings.clock;
    host.timers = _settings.timers;
    host.store = store;
    // The registry stays here so that a stopped cloud can start again.
    auto backEnd = std::make_unique<BackEndHost>(host, _actions);
    if (!backEnd->listen(_settings.port))
        throw StateError(
            QStringLiteral("The local service could not start on port %1.").arg(_settings.port));
    _runningTriggers = _triggers.startAll({store, _settings.timers});
    _store = std::move(store);
    _auth = std::move(authServer);
    _host = std::move(backEnd);
    // Mail links open on this host; set once the port is known.
    QUrl action = _host->baseUrl();
    action.setPath(QStringLiteral("/auth/action"));
    _auth->setActionUrl(action);
}

void LocalCloud::stop()
{
    if (!_host)
        return;
    _host->close();
    _host.reset();
    _auth.reset();
    _runningTriggers.clear();
    _store.reset();
}

QUrl LocalCloud::hostUrl() const
{
    return _host ? _host->baseUrl() : QUrl();
}

QUrl LocalCloud::identityToolkitUrl() const
{
    QUrl url = hostUrl();
    if (url.isValid())
        url.setPath(QStringLiteral("/identitytoolkit/v1"));
    return url;
}

QUrl LocalCloud::secureTokenUrl() const
{
    QUrl url = hostUrl();
    if (url.isValid())
        url.setPath(QStringLiteral("/securetoken/v1"));
    return url;
}

} // namespace parvelo
