#pragma once

#include "platform/http/http_message.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace parvelo {

/// What came back from the server, whatever its status.
struct HttpReply
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const { return httpHeaderValue(headers, name); }
};

/// One exchange: either a complete reply, or the time limit, or a failure of the transport
/// itself (refused, lost, name lookup, malformed reply), which callers report differently.
struct HttpResult
{
    enum class Outcome { Reply, TimedOut, TransportFailure };

    Outcome outcome = Outcome::TransportFailure;
    HttpReply reply; ///< only for Outcome::Reply
    QString failure; ///< what the transport reported, for logs

    bool isReply() const { return outcome == Outcome::Reply; }
};

/// Sends requests over HTTP(S).
class HttpClient
{
public:
    virtual ~HttpClient() = default;

    /// POSTs `body`. The whole exchange (connecting, sending, receiving the complete body)
    /// must end within `timeLimit`; when it does not, the request is aborted and the result
    /// is TimedOut. Redirects are not followed.
    virtual QCoro::Task<HttpResult> post(QUrl url, HttpHeaders headers, QByteArray body,
                                         std::chrono::milliseconds timeLimit)
        = 0;

    /// GETs `url` under the same rules as post(): one time limit for the whole exchange, no
    /// redirects followed.
    virtual QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers,
                                        std::chrono::milliseconds timeLimit)
        = 0;

    /// PUTs `body` under the same rules as post(). Clients made only for posts and gets
    /// answer it as a transport failure, never as a reply.
    virtual QCoro::Task<HttpResult> put(QUrl url, HttpHeaders headers, QByteArray body,
                                        std::chrono::milliseconds timeLimit);

    /// `post` with "Content-Type: application/json; charset=utf-8" unless the headers
    /// already name a Content-Type.
    QCoro::Task<HttpResult> postJson(QUrl url, HttpHeaders headers, QByteArray utf8Json,
                                     std::chrono::milliseconds timeLimit);

    /// The process-wide client, made on first use, so that connections are reused.
    static HttpClient &shared();
};

} // namespace parvelo
