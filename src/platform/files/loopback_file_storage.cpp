/*
 * Stores objects and looks up their download addresses over authenticated HTTP, reporting the
 * failures it detects as FileStorageError. Both public calls build a URL with address() and pass
 * it to exchange(), which obtains the token, sends the request and hands back the body of a 200
 * reply. The callers then check the JSON themselves, so a 200 alone does not count as success.
 */
#include "platform/files/loopback_file_storage.h"

#include "platform/auth/id_token_source.h"
#include "platform/errors.h"
#include "platform/files/file_storage_address.h"
#include "platform/json.h"

namespace parvelo {

namespace {

void checkSameUser(const IdTokenSource &auth, const std::optional<QString> &expectedUid)
{
    // A sign-out during a wait leaves no uid, which also differs from the expected one, so it too
    // ends as SessionChanged.
    if (auth.currentUid() != expectedUid)
        throw FileStorageError(FileStorageFailure::SessionChanged);
}

FileStorageFailure failureOf(int status)
{
    switch (status) {
    case 401:
        return FileStorageFailure::SignedOut;
    case 403:
        return FileStorageFailure::Forbidden;
    case 404:
        return FileStorageFailure::NotFound;
    case 413:
        return FileStorageFailure::TooLarge;
    case 400:
        return FileStorageFailure::Refused;
    case 503:
        return FileStorageFailure::Busy;
    default:
        // Success codes other than 200 land here as well: a 204 becomes BadReply.
        return FileStorageFailure::BadReply;
    }
}

ValueMap replyMap(const QByteArray &body)
{
    try {
        const Value reply = decodeJson(body);
        if (reply.isMap())
            return reply.map();
    } catch (const FormatError &) { }
    // Reached both by malformed JSON and by well-formed JSON that is not a map, such as a bare
    // list.
    throw FileStorageError(FileStorageFailure::BadReply);
}

} // namespace

LoopbackFileStorage::LoopbackFileStorage(Settings settings)
    : _settings(std::move(settings))
{
    if (!_settings.host.isValid() || !_settings.auth)
        throw std::logic_error("LoopbackFileStorage needs a host and an auth client");
}

QUrl LoopbackFileStorage::address(QByteArrayView prefix, const QString &objectName) const
{
    QUrl url = _settings.host;
    QString basePath = url.path();
    // The prefix brings its own leading slash: a host ending in "/" would otherwise give
    // "//storage/v1/objects/".
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + QString::fromLatin1(prefix) + objectName);
    return url;
}

QCoro::Task<> LoopbackFileStorage::upload(QString objectName, QByteArray bytes)
{
    // The storage would refuse it only after the whole body had been sent.
    if (bytes.size() > kMaxFileUploadBytes)
        throw FileStorageError(FileStorageFailure::TooLarge);
    auto sending
        = exchange(Method::Put, address(filestoragepath::kUpload, objectName), std::move(bytes));
    const QByteArray body = co_await sending;
    if (replyMap(body)[u"name"] != Value(objectName))
        throw FileStorageError(FileStorageFailure::BadReply);
}

QCoro::Task<QUrl> LoopbackFileStorage::downloadAddress(QString objectName)
{
    auto asking = exchange(Method::Get, address(filestoragepath::kAddress, objectName), {});
    const QByteArray body = co_await asking;
    const Value text = replyMap(body)[u"downloadAddress"];
    // A missing or non-text value becomes an empty QUrl, which is invalid and so fails the check
    // below.
    const QUrl url = text.isText() ? QUrl(text.text(), QUrl::StrictMode) : QUrl();
    if (!url.isValid() || url.isRelative() || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw FileStorageError(FileStorageFailure::BadReply);
    co_return url;
}

QCoro::Task<QByteArray> LoopbackFileStorage::exchange(Method method, QUrl url, QByteArray body)
{
    IdTokenSource &auth = *_settings.auth;
    HttpClient &http = _settings.http ? *_settings.http : HttpClient::shared();
    const std::optional<QString> expectedUid = auth.currentUid();
    if (!expectedUid)
        throw FileStorageError(FileStorageFailure::SignedOut);
    auto fetching = auth.currentIdToken(false);
    const QString token = co_await fetching;
    // Comes before the empty-token check, so that a user change during the wait is reported as
    // SessionChanged, not SignedOut.
    checkSameUser(auth, expectedUid);
    if (token.isEmpty())
        throw FileStorageError(FileStorageFailure::SignedOut);
    HttpHeaders headers {{"Authorization", "Bearer " + token.toUtf8()}};

    // Bounds the HTTP exchange alone, at 40000 ms; the wait for the token is already over.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(timeLimit);
    HttpResult result;
    if (method == Method::Put) {
        headers.emplaceBack("Content-Type", "image/jpeg");
        auto putting = http.put(std::move(url), std::move(headers), std::move(body), limit);
        result = co_await putting;
    } else {
        auto getting = http.get(std::move(url), std::move(headers), limit);
        result = co_await getting;
    }
    if (result.outcome == HttpResult::Outcome::TimedOut)
        throw FileStorageError(FileStorageFailure::TimedOut);
    if (result.outcome == HttpResult::Outcome::TransportFailure)
        throw FileStorageError(FileStorageFailure::Unreachable);
    // Precedes the status check: a 401 that arrives after the user has changed is SessionChanged,
    // not SignedOut. Timeouts and transport failures have already been thrown under their own
    // reasons.
    checkSameUser(auth, expectedUid);
    if (result.reply.status != 200)
        throw FileStorageError(failureOf(result.reply.status));
    co_return result.reply.body;
}

} // namespace parvelo
