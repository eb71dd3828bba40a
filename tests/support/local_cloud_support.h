#pragma once

// The local back end as the integration tests start it, and the program's auth client pointed
// at it.

#include "backend/auth/auth_server.h"
#include "backend/host/local_cloud.h"
#include "platform/auth/rest_auth_client.h"

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace parvelo::test {

/// Settings over a data folder, with the cheapest password hashing so that sign-ups stay quick
/// under the sanitizers.
inline LocalCloud::Settings quickCloudSettings(const QString &dataFolder)
{
    LocalCloud::Settings settings;
    settings.dataFolder = dataFolder;
    settings.passwordHashOpsLimit = 1;
    settings.passwordHashMemLimit = 8192;
    return settings;
}

/// The program's own auth client for a cloud that listens; the port is new on every start.
inline std::unique_ptr<RestAuthClient> authClientFor(const LocalCloud &cloud)
{
    RestAuthClient::Settings settings;
    settings.identityToolkitUrl = cloud.identityToolkitUrl();
    settings.secureTokenUrl = cloud.secureTokenUrl();
    return std::make_unique<RestAuthClient>(settings);
}

/// An auth server whose files live in `dir`, with the cheapest password hashing.
inline AuthServer::Settings quickAuthServerSettings(const QTemporaryDir &dir, const Clock *clock)
{
    AuthServer::Settings settings;
    settings.databasePath = dir.filePath(QStringLiteral("accounts.sqlite"));
    settings.signingKeyPath = dir.filePath(QStringLiteral("signing_key"));
    settings.issuer = QStringLiteral("parvelo-local");
    settings.audience = QStringLiteral("parvelo-local");
    settings.passwordHashOpsLimit = 1;
    settings.passwordHashMemLimit = 8192;
    settings.clock = clock;
    return settings;
}

/// The program's own auth client for a back end host that also serves the account endpoints.
inline std::unique_ptr<RestAuthClient> authClientFor(const QUrl &host, const Clock *clock)
{
    RestAuthClient::Settings settings;
    QUrl base = host;
    base.setPath(QStringLiteral("/identitytoolkit/v1"));
    settings.identityToolkitUrl = base;
    base.setPath(QStringLiteral("/securetoken/v1"));
    settings.secureTokenUrl = base;
    settings.clock = clock;
    return std::make_unique<RestAuthClient>(settings);
}

} // namespace parvelo::test
