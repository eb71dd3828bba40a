/*
 * Stores one profile photo per user and serves it to whoever holds its current download token.
 * handle() picks upload, address or download by the path's prefix; each checks the request on the
 * calling thread, then sends the slow work to a thread pool and awaits the result. The pools' work
 * goes through a Shelf, which owns the folder, the lock and the stop flag. Jobs and suspended
 * requests share ownership of the Shelf and do not touch the server object after waiting, so they
 * can outlast it.
 */
#include "backend/files/file_storage_server.h"

#include "backend/auth/sodium_init.h"
#include "platform/files/file_storage.h"
#include "platform/files/file_storage_address.h"
#include "platform/files/photo_reencoding.h"
#include "platform/json.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUrlQuery>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <sodium.h>

#include <atomic>

namespace parvelo {

namespace {

constexpr QByteArrayView kPhotoNamePrefix = "business_profiles/profile_";
constexpr QByteArrayView kPhotoNameSuffix = ".jpg";
constexpr qsizetype kUidLength = 28;

// Files are named from the uid, so it must be exactly what the auth server makes: 28 letters
// and digits, nothing that a path could read as a separator or a parent.
bool isStorageUid(QByteArrayView uid)
{
    if (uid.size() != kUidLength)
        return false;
    for (const char c : uid) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

/// The uid whose profile photo `name` is; none for any other name.
std::optional<QString> photoOwner(QByteArrayView name)
{
    // Prefix and suffix cannot overlap, since no start of ".jpg" matches an end of the prefix, so
    // the length below is never negative. A full name is 26 + 28 + 4 = 58 bytes; with nothing
    // between prefix and suffix the uid is empty and isStorageUid() refuses it.
    if (!name.startsWith(kPhotoNamePrefix) || !name.endsWith(kPhotoNameSuffix))
        return std::nullopt;
    const QByteArrayView uid = name.sliced(
        kPhotoNamePrefix.size(), name.size() - kPhotoNamePrefix.size() - kPhotoNameSuffix.size());
    if (!isStorageUid(uid))
        return std::nullopt;
    return QString::fromLatin1(uid);
}

HttpResponse fileErrorReply(int status, const QString &code, const QString &message)
{
    const ValueMap body {
        {QStringLiteral("error"),
         ValueMap {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
    return HttpResponse::json(status, encodeJson(Value(body)));
}

HttpResponse fileSignInAgain()
{
    return fileErrorReply(401, QStringLiteral("unauthenticated"),
                          QStringLiteral("Please sign in again."));
}

HttpResponse notYours()
{
    return fileErrorReply(403, QStringLiteral("permission-denied"),
                          QStringLiteral("Only your own profile photo can be stored here."));
}

HttpResponse fileNotFound()
{
    return HttpResponse::plainText(404, "Not Found");
}

HttpResponse fileMethodNotAllowed(const QByteArray &allowed)
{
    HttpResponse response = HttpResponse::plainText(405, "Method Not Allowed");
    response.headers.emplaceBack("Allow", allowed);
    return response;
}

HttpResponse filesBusy()
{
    return fileErrorReply(503, QStringLiteral("unavailable"),
                          QStringLiteral("The photo storage is busy. Please retry in a minute."));
}

HttpResponse fileNotStored()
{
    return fileErrorReply(500, QStringLiteral("internal"),
                          QStringLiteral("The photo could not be stored. Please retry."));
}

QByteArray newDownloadToken()
{
    // 32 random bytes, written as 43 base64url characters that can stand in a query without
    // escaping.
    return randomBase64Url(32);
}

bool sameToken(const QByteArray &given, const QByteArray &stored)
{
    // An empty stored token matches nothing, not even an empty given one. sodium_memcmp() needs
    // equal lengths, so they are compared first; it then takes the same time wherever the bytes
    // differ.
    return !stored.isEmpty() && given.size() == stored.size()
        && sodium_memcmp(given.constData(), stored.constData(), size_t(stored.size())) == 0;
}

// The folder lies in the user's own data folder on Windows, which Qt can only mark read-only.
bool restrictFileToOwner(QFileDevice &file)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file)
    return true;
#else
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(). If an earlier step
    // fails, the chain stops, the temporary file is dropped and the old target stays as it was.
    // Rights are narrowed before the first byte is written.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && restrictFileToOwner(file)
        && file.write(bytes) == bytes.size() && file.commit();
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error, so the error state decides. An empty file
    // is still a result, not a failure.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// How a store ended, which upload() turns into a status: Done is 200, Refused 400, Failed 500 and
// Closed 503.
enum class StoreOutcome { Done, Refused, Failed, Closed };

/// One upload counted as held for as long as it lives.
class UploadHold final
{
public:
    explicit UploadHold(std::shared_ptr<std::atomic_int> count)
        : _count(std::move(count))
    {
        ++*_count;
    }
    ~UploadHold() { --*_count; }
    // A copy would lower the count a second time without having raised it.
    UploadHold(const UploadHold &) = delete;
    UploadHold &operator=(const UploadHold &) = delete;

private:
    std::shared_ptr<std::atomic_int> _count;
};

// What find() read under one lock. Both members are empty when the photo does not exist or the
// server is stopping.
struct FoundPhoto
{
    std::optional<QByteArray> token;
    // Filled only when the caller asked for the bytes and the token could be read.
    std::optional<QByteArray> photo;
};

} // namespace

// State shared by the server, its pool jobs and its waiting requests through a shared_ptr. Folder
// and reencoder are set in the server's constructor before any job starts, so jobs read them
// without the lock.
struct FileStorageServer::Shelf
{
    QString folder;
    Reencoder reencoder;
    /// Counted on the host's thread, where uploads are admitted and answered.
    std::atomic_int uploadsHeld {0};
    /// Held while a photo and its token are written or read together, so that a download
    /// never pairs one upload's token with another's bytes.
    QMutex mutex;
    // Set once by the server's destructor and checked by jobs as they begin, so queued work ends
    // quickly.
    std::atomic_bool stopping {false};

    QString photoPath(const QString &uid) const
    {
        return folder + u'/' + uid + QStringLiteral(".jpg");
    }
    QString tokenPath(const QString &uid) const
    {
        return folder + u'/' + uid + QStringLiteral(".token");
    }

    StoreOutcome store(const QString &uid, const QByteArray &body)
    {
        // Checked only here: an upload that got past this point is finished, and the destructor
        // waits for it.
        if (stopping.load())
            return StoreOutcome::Closed;
        QByteArray photo;
        try {
            // Decoding runs before the lock is taken, so a slow picture holds up neither downloads
            // nor the other decoder.
            photo = reencoder(body);
        } catch (const PhotoRefusal &) {
            return StoreOutcome::Refused;
        } catch (const std::bad_alloc &) {
            // A picture that needs more memory than there is counts as unreadable and is answered
            // like a refused one.
            return StoreOutcome::Refused;
        }
        // Two uploads by the same user also take turns here, so the photo and token left on disk
        // come from the same upload.
        const QMutexLocker locker(&mutex);
        if (!QDir().mkpath(folder))
            return StoreOutcome::Failed;
        // The photo first: should the token fail, the old address shows the new photo rather
        // than a new address showing the old one.
        if (!writeFileAtomically(photoPath(uid), photo)
            || !writeFileAtomically(tokenPath(uid), newDownloadToken()))
            return StoreOutcome::Failed;
        return StoreOutcome::Done;
    }

    FoundPhoto find(const QString &uid, bool withPhoto)
    {
        const QMutexLocker locker(&mutex);
        FoundPhoto found;
        // The photo's existence decides first: a token file without a photo counts as nothing
        // stored.
        if (stopping.load() || !QFile::exists(photoPath(uid)))
            return found;
        found.token = readWholeFile(tokenPath(uid));
        if (withPhoto && found.token)
            found.photo = readWholeFile(photoPath(uid));
        return found;
    }
};

FileStorageServer::FileStorageServer(QString folder, Reencoder reencoder)
    : _shelf(std::make_shared<Shelf>())
{
    // Tokens are made and compared with libsodium, so a failure to start it shows when the server
    // is built, not at the first upload.
    ensureSodium();
    _shelf->folder = QDir(folder).filePath(QStringLiteral("business_profiles"));
    // An empty std::function tests false, which selects the built-in re-encoding.
    _shelf->reencoder = reencoder ? std::move(reencoder) : [](const QByteArray &upload) {
        return reencodePhoto(upload, storedPhotoLimits());
    };
    // With four uploads held at most, two decode while two wait.
    _decoders.setMaxThreadCount(2);
    _decoders.setObjectName(QStringLiteral("FileStorageDecoders"));
    _readers.setMaxThreadCount(2);
    _readers.setObjectName(QStringLiteral("FileStorageReaders"));
}

FileStorageServer::~FileStorageServer()
{
    // The flag goes up before the waits, so that queued jobs return at once instead of being
    // worked through. Jobs already past their check run to the end.
    _shelf->stopping.store(true);
    _decoders.waitForDone();
    _readers.waitForDone();
}

bool FileStorageServer::serves(QByteArrayView path)
{
    return path.startsWith(filestoragepath::kPrefix);
}

bool FileStorageServer::takesUploads(QByteArrayView path)
{
    return path.startsWith(filestoragepath::kUpload);
}

int FileStorageServer::uploadsHeld() const
{
    return _shelf->uploadsHeld.load();
}

QCoro::Task<HttpResponse> FileStorageServer::handle(HttpRequest request,
                                                    std::optional<QString> callerUid, QUrl host)
{
    const QByteArray path = request.path();
    if (path.startsWith(filestoragepath::kUpload)) {
        auto storing = upload(std::move(request), std::move(callerUid));
        co_return co_await storing;
    }
    if (path.startsWith(filestoragepath::kAddress)) {
        auto asking = address(std::move(request), std::move(callerUid), std::move(host));
        co_return co_await asking;
    }
    if (path.startsWith(filestoragepath::kDownload)) {
        auto reading = download(std::move(request));
        co_return co_await reading;
    }
    co_return fileNotFound();
}

QCoro::Task<HttpResponse> FileStorageServer::upload(HttpRequest request,
                                                    std::optional<QString> callerUid)
{
    // Checks run from cheap to costly: method, sign-in, ownership, size, then room. An upload
    // refused by one of them never reaches a decoder.
    if (request.method != "PUT")
        co_return fileMethodNotAllowed("PUT");
    if (!callerUid)
        co_return fileSignInAgain();
    // The name is compared with the caller's own and never read as a path.
    const QByteArray name = request.path().mid(filestoragepath::kUpload.size());
    // The caller's uid becomes a file name in the Shelf, so its form is checked as well as the
    // match with the requested object.
    if (!isStorageUid(callerUid->toLatin1())
        || name != profilePhotoObjectName(*callerUid).toLatin1())
        co_return notYours();
    if (request.body.size() > kMaxFileUploadBytes)
        co_return fileErrorReply(413, QStringLiteral("invalid-argument"),
                                 QStringLiteral("The photo is too large."));

    // Refused here, the body goes with this frame: waiting uploads never pile up in memory.
    const std::shared_ptr<Shelf> shelf = _shelf;
    // Nothing suspends between this check and the hold below, so two requests on the host's thread
    // cannot both take the last place. With four held, the fifth is answered 503.
    if (shelf->uploadsHeld.load() >= kMaxUploadsHeld)
        co_return filesBusy();
    // The pointer aims at the counter but shares ownership of the whole Shelf. The hold lives in
    // this coroutine's frame, so the place is freed on each way out, exceptions included.
    const UploadHold hold(std::shared_ptr<std::atomic_int>(shelf, &shelf->uploadsHeld));
    // The job captures the Shelf, uid and body by value and not the server. Moving the body avoids
    // a second copy of a large upload.
    QFuture<StoreOutcome> storing
        = QtConcurrent::run(&_decoders, [shelf, uid = *callerUid, body = std::move(request.body)] {
              return shelf->store(uid, body);
          });
    const StoreOutcome stored = co_await storing;
    switch (stored) {
    case StoreOutcome::Done:
        co_return HttpResponse::json(
            200, encodeJson(Value(ValueMap {{QStringLiteral("name"), QString::fromLatin1(name)}})));
    case StoreOutcome::Refused:
        co_return fileErrorReply(400, QStringLiteral("invalid-argument"),
                                 QStringLiteral("The photo could not be read."));
    case StoreOutcome::Closed:
        co_return HttpResponse::plainText(503, "Service Unavailable");
    case StoreOutcome::Failed:
        break;
    }
    co_return fileNotStored();
}

QCoro::Task<HttpResponse> FileStorageServer::address(HttpRequest request,
                                                     std::optional<QString> callerUid, QUrl host)
{
    if (request.method != "GET")
        co_return fileMethodNotAllowed("GET");
    if (!callerUid)
        co_return fileSignInAgain();
    const QByteArray name = request.path().mid(filestoragepath::kAddress.size());
    const std::optional<QString> owner = photoOwner(name);
    // Someone else's photo and a malformed name get the same refusal, before the disk is touched,
    // so the answer does not tell whether the photo exists.
    if (!owner || *owner != *callerUid)
        co_return notYours();

    const std::shared_ptr<Shelf> shelf = _shelf;
    // The address needs only the token, so the photo's bytes are left unread.
    QFuture<FoundPhoto> finding
        = QtConcurrent::run(&_readers, [shelf, uid = *owner] { return shelf->find(uid, false); });
    const FoundPhoto found = co_await finding;
    // An empty token file is treated as no photo, since sameToken() would refuse any address built
    // from it.
    if (!found.token || found.token->isEmpty())
        co_return fileNotFound();
    // This host's own address, never one taken from the request's headers.
    QUrl download = host;
    download.setPath(QString::fromLatin1(filestoragepath::kDownload) + QString::fromLatin1(name));
    download.setQuery(QStringLiteral("token=") + QString::fromLatin1(*found.token));
    const ValueMap body {{QStringLiteral("name"), QString::fromLatin1(name)},
                         {QStringLiteral("downloadAddress"), download.toString()}};
    co_return HttpResponse::json(200, encodeJson(Value(body)));
}

QCoro::Task<HttpResponse> FileStorageServer::download(HttpRequest request)
{
    if (request.method != "GET")
        co_return fileMethodNotAllowed("GET");
    const std::optional<QString> owner
        = photoOwner(request.path().mid(filestoragepath::kDownload.size()));
    // The query is what follows the first '?'. Without one, it is empty, the token is empty and
    // the answer is 404.
    const qsizetype queryStart = request.target.indexOf('?');
    const QUrlQuery query(queryStart < 0 ? QString()
                                         : QString::fromLatin1(request.target.mid(queryStart + 1)));
    const QByteArray token = query.queryItemValue(QStringLiteral("token")).toLatin1();
    if (!owner || token.isEmpty())
        co_return fileNotFound();

    const std::shared_ptr<Shelf> shelf = _shelf;
    QFuture<FoundPhoto> finding
        = QtConcurrent::run(&_readers, [shelf, uid = *owner] { return shelf->find(uid, true); });
    const FoundPhoto found = co_await finding;
    // No photo, an unreadable file and a wrong or outdated token all end in the same 404, so a
    // caller cannot tell them apart.
    if (!found.token || !found.photo || !sameToken(token, *found.token))
        co_return fileNotFound();
    HttpResponse response;
    response.status = 200;
    response.headers.emplaceBack("Content-Type", "image/jpeg");
    // Tells browsers to keep to the declared image type instead of guessing one from the bytes.
    response.headers.emplaceBack("X-Content-Type-Options", "nosniff");
    response.body = *found.photo;
    co_return response;
}

} // namespace parvelo
