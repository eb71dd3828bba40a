#pragma once

#include "platform/http/http_message.h"

#include <QByteArrayView>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <QCoroTask>

#include <functional>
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
/// Decoding and disk work run on pools of their own, never on the host's thread: uploads on
/// one, addresses and downloads on another, so that a slow decode never keeps a photo from
/// being served. At most kMaxUploadsHeld uploads are held at once; the next is answered 503
/// ("unavailable") and its body let go.
class FileStorageServer final
{
public:
    /// Uploads decoding or waiting for a decoder. Each holds its body (up to the upload limit)
    /// until it is decoded, so the count bounds the memory that uploads can hold.
    static constexpr int kMaxUploadsHeld = 4;

    /// Turns an upload's bytes into the photo that is stored. Throws PhotoRefusal.
    using Reencoder = std::function<QByteArray(const QByteArray &upload)>;

    /// Keeps its files in `folder` (the data folder's "files"). Without `reencoder`, uploads
    /// are re-encoded by reencodePhoto() within storedPhotoLimits(); it is called on the
    /// decoding pool.
    explicit FileStorageServer(QString folder, Reencoder reencoder = {});
    /// Waits for the work under way on its pools.
    ~FileStorageServer();
    FileStorageServer(const FileStorageServer &) = delete;
    FileStorageServer &operator=(const FileStorageServer &) = delete;

    static bool serves(QByteArrayView path);
    /// Whether `path` is one that uploads come to, with bodies up to kMaxFileUploadBytes.
    static bool takesUploads(QByteArrayView path);

    /// Uploads held now: decoding, waiting for a decoder, or being written.
    int uploadsHeld() const;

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
    QThreadPool _decoders;
    QThreadPool _readers;
};

} // namespace parvelo
