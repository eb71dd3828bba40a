#include "platform/files/file_storage_address.h"

#include <QString>

namespace parvelo {

namespace {

// Only a plain download path moves to today's port: one that dot segments or encoded
// characters would turn into another path of the host stays where it points.
bool isDownloadPath(const QUrl &address)
{
    const QString path = address.path(QUrl::FullyEncoded);
    if (path != address.path(QUrl::FullyDecoded) || path.contains(u"/."))
        return false;
    const QString prefix = QString::fromLatin1(filestoragepath::kDownload);
    return path.size() > prefix.size() && path.startsWith(prefix);
}

} // namespace

QUrl loadableFileAddress(const QUrl &stored, const QUrl &runningHost)
{
    if (!runningHost.isValid() || runningHost.port() < 0 || runningHost.host().isEmpty())
        return stored;
    if (!stored.isValid() || stored.scheme() != u"http" || stored.host() != u"127.0.0.1"
        || !stored.userInfo().isEmpty() || !isDownloadPath(stored))
        return stored;
    QUrl here = stored;
    here.setScheme(runningHost.scheme());
    here.setHost(runningHost.host());
    here.setPort(runningHost.port());
    return here;
}

} // namespace parvelo
