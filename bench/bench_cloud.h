#pragma once

// A benchmark's own local cloud, as the program runs it, and an auth client pointed at it.

#include "backend/host/local_cloud.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/store/document_write.h"

#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace parvelo::bench {

/// Started in a temporary folder of its own, with the program's settings (its own thread, the
/// real password hashing); stopped, and its files removed, when this goes.
class BenchCloud
{
public:
    BenchCloud(ActionRegistry actions, TriggerRegistry triggers)
        : _cloud(settingsIn(_folder), std::move(actions), std::move(triggers))
    {
        _cloud.start();
        RestAuthClient::Settings auth;
        auth.identityToolkitUrl = _cloud.identityToolkitUrl();
        auth.secureTokenUrl = _cloud.secureTokenUrl();
        _auth = std::make_unique<RestAuthClient>(auth);
    }
    BenchCloud(const BenchCloud &) = delete;
    BenchCloud &operator=(const BenchCloud &) = delete;

    LocalCloud &cloud() { return _cloud; }
    RestAuthClient &auth() { return *_auth; }

private:
    static LocalCloud::Settings settingsIn(const QTemporaryDir &folder)
    {
        LocalCloud::Settings settings;
        settings.dataFolder = folder.path() + QStringLiteral("/cloud");
        return settings;
    }

    QTemporaryDir _folder;
    LocalCloud _cloud;
    std::unique_ptr<RestAuthClient> _auth;
};

/// One request id a call, as the forms draw them: 20 letters and digits.
inline QString requestIdOf(int n)
{
    return QStringLiteral("Bench%1").arg(n, 15, 10, QChar(u'0'));
}

/// A whole-document write of `data` at `path`, as a seed writes it.
inline DocumentWrite setOf(const QString &path, Value data)
{
    DocumentWrite write;
    write.path = path;
    write.data = std::move(data);
    return write;
}

/// Writes `writes` straight through the cloud's store on its own thread, a thousand to a
/// commit: how a bench seeds what its figures read.
inline void commitInBatches(LocalCloud &cloud, const std::vector<DocumentWrite> &writes)
{
    for (std::size_t at = 0; at < writes.size(); at += 1000) {
        const std::vector<DocumentWrite> batch(
            writes.begin() + std::ptrdiff_t(at),
            writes.begin() + std::ptrdiff_t(std::min(writes.size(), at + 1000)));
        cloud.runOnCloudThread([&] { cloud.store()->commitWrites(batch); });
    }
}

} // namespace parvelo::bench
