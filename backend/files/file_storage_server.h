#pragma once

#include "platform/http/http_message.h"

#include <QByteArrayView>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace parvelo {

/// The local back end's file storage: the owners' profile photos under a folder of their own.
///
/// Upload (PUT, bearer token): the object must be the caller's own profile photo; the bytes
/// must be a JPEG within the photo limits; they are re-encoded, written atomically, and given a
/// new download token that ends every earlier address. Download address (GET, bearer token):
/// the caller's own object with its current token. Download (GET, no sign-in): the object for
/// its current token; anything else is 404 whether or not the object exists.
///
/// Decoding and disk work run on a pool of its own, never on the host's thread.
class FileStorageServer final
{
public:
    /// Keeps its files in `folder` (the data folder's "files").
    explicit FileStorageServer(QString folder);
    /// Waits for the work under way on its pool.
    ~FileStorageServer();
    FileStorageServer(const FileStorageServer &) = delete;
    FileStorageServer &operator=(const FileStorageServer &) = delete;

    static bool serves(QByteArrayView path);

    /// Answers one request to a path it serves. `callerUid` is the uid of a valid bearer ID
    /// token, none without one; `host` is this host's address, which download addresses name.
    QCoro::Task<HttpResponse> handle(HttpRequest request, std::optional<QString> callerUid,
                                     QUrl host);

private:
    struct Shelf;

    QCoro::Task<HttpResponse> upload(HttpRequest request, std::optional<QString> callerUid);
    QCoro::Task<HttpResponse> address(HttpRequest request, std::optional<QString> callerUid,
                                      QUrl host);
    QCoro::Task<HttpResponse> download(HttpRequest request);

    std::shared_ptr<Shelf> _shelf;
    QThreadPool _pool;
};

} // namespace parvelo
