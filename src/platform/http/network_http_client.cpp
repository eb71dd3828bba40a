/*
 * Sends requests through one QNetworkAccessManager and turns what comes back into an HttpResult: a
 * reply, a timeout or a transport failure. The get, post and put of NetworkHttpClient differ only
 * in how they start the request; finish() then waits, enforces the time limit and reads the reply.
 * An HTTP error status such as 404 counts as a reply, so callers must look at the status
 * themselves. Failures of the exchange are reported in the result.
 */
#include "platform/http/network_http_client.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

namespace parvelo {

namespace {

// Whether the transport itself failed although a status line may have arrived: the
// connection broke or the reply was malformed. Qt reports HTTP error statuses with codes of
// their own (400 even as ProtocolInvalidOperationError); those are replies.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection refused is code 1 and counts as a failure; a 404 is code 203 and does not.
    const int code = int(error);
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolFailure;
}

// The waiting coroutine may resume from inside the reply's own finished signal, where deleting the
// reply directly is not allowed.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

// A Content-Type given by the caller is kept; the default goes in only when the lookup finds
// nothing.
QCoro::Task<HttpResult> HttpClient::postJson(QUrl url, HttpHeaders headers, QByteArray utf8Json,
                                             std::chrono::milliseconds timeLimit)
{
    if (httpHeaderValue(headers, "Content-Type").isEmpty())
        headers.emplaceFront("Content-Type", "application/json; charset=utf-8");
    co_return co_await post(std::move(url), std::move(headers), std::move(utf8Json), timeLimit);
}

// The answer of a client that does not override put(): a failed result without anything being
// sent.
QCoro::Task<HttpResult> HttpClient::put(QUrl, HttpHeaders, QByteArray, std::chrono::milliseconds)
{
    HttpResult result;
    result.outcome = HttpResult::Outcome::TransportFailure;
    result.failure = QStringLiteral("this client sends no PUT");
    co_return result;
}

// A QNetworkAccessManager belongs to the thread that created it, so the first call settles which
// thread may use this client.
HttpClient &HttpClient::shared()
{
    // Lives until the process ends; never replaced, so connections stay pooled.
    static NetworkHttpClient *client = new NetworkHttpClient;
    return *client;
}

NetworkHttpClient::NetworkHttpClient(TimerFactory *timers)
    : _manager(std::make_unique<QNetworkAccessManager>())
    , _timers(timers)
{
    if (!_timers) {
        static SystemTimerFactory systemTimers;
        _timers = &systemTimers;
    }
}

NetworkHttpClient::~NetworkHttpClient() = default;

QNetworkRequest NetworkHttpClient::request(const QUrl &url, const HttpHeaders &headers)
{
    QNetworkRequest request(url);
    // A redirect would carry the bearer token to wherever the server points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // setRawHeader() overrides an earlier value of the same name, so of two equal names in the
    // list the last one is sent.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

QCoro::Task<HttpResult> NetworkHttpClient::post(QUrl url, HttpHeaders headers, QByteArray body,
                                                std::chrono::milliseconds timeLimit)
{
    auto finishing = finish(_manager->post(request(url, headers), body), timeLimit);
    co_return co_await finishing;
}

QCoro::Task<HttpResult> NetworkHttpClient::get(QUrl url, HttpHeaders headers,
                                               std::chrono::milliseconds timeLimit)
{
    auto finishing = finish(_manager->get(request(url, headers)), timeLimit);
    co_return co_await finishing;
}

QCoro::Task<HttpResult> NetworkHttpClient::put(QUrl url, HttpHeaders headers, QByteArray body,
                                               std::chrono::milliseconds timeLimit)
{
    auto finishing = finish(_manager->put(request(url, headers), body), timeLimit);
    co_return co_await finishing;
}

QCoro::Task<HttpResult> NetworkHttpClient::finish(QNetworkReply *started,
                                                  std::chrono::milliseconds timeLimit)
{
    // Takes ownership, so the reply is disposed on each way out, early returns included.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(started);
    QNetworkReply *pending = reply.get();
    bool timedOut = false;
    // Declared after the reply and the flag, so it is destroyed before them and cannot fire into
    // either once they are gone.
    const std::unique_ptr<Timer> limit(_timers->createTimer());
    limit->setSingleShot(true);
    // The flag is set before abort(), because abort() may finish the reply at once and resume the
    // code below within the call. Without the abort the wait would go on past the limit.
    QObject::connect(limit.get(), &Timer::timeout, pending, [pending, &timedOut] {
        timedOut = true;
        pending->abort();
    });
    limit->start(timeLimit);
    co_await qCoro(pending).waitForFinished();

    HttpResult result;
    // Tested first: an aborted reply carries a cancellation error, which would otherwise pass for
    // a transport failure.
    if (timedOut) {
        result.outcome = HttpResult::Outcome::TimedOut;
        result.failure = QStringLiteral("time limit reached");
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection that breaks halfway through a 200 still has a valid status, so the error is
    // checked as well and the partial body is dropped. A missing status means no HTTP reply
    // arrived.
    if (isTransportError(reply->error()) || !status.isValid()) {
        result.outcome = HttpResult::Outcome::TransportFailure;
        result.failure = reply->errorString();
        co_return result;
    }
    result.outcome = HttpResult::Outcome::Reply;
    result.reply.status = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        result.reply.headers.emplaceBack(pair.first, pair.second);
    result.reply.body = reply->readAll();
    co_return result;
}

} // namespace parvelo
