#pragma once

#include "platform/http/http_message.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace parvelo {

class HttpConnection;

/// What a head handler decides once a request's head is in, before its body is read.
struct HttpHeadDecision
{
    /// Set: the request ends with this reply and its body is never read. A connection whose
    /// body was left unread closes after the reply.
    std::optional<HttpResponse> answer;
    /// Otherwise: added to the server's own refusal should the body fail (over the limit,
    /// malformed, too slow).
    HttpHeaders refusalHeaders;
    /// Set: this request's body limit, when lower than the server's own. A declared length over
    /// it is answered 413 before the body is read, chunks over it 400.
    std::optional<qsizetype> maxBodyBytes;

    static HttpHeadDecision answerNow(HttpResponse response)
    {
        HttpHeadDecision decision;
        decision.answer = std::move(response);
        return decision;
    }
    static HttpHeadDecision readBody(HttpHeaders refusalHeaders = {})
    {
        HttpHeadDecision decision;
        decision.refusalHeaders = std::move(refusalHeaders);
        return decision;
    }
};

/// A small HTTP/1.1 server that listens on 127.0.0.1 only.
///
/// Strict about what it accepts: request bodies need a Content-Length (no chunked uploads
/// unless Options ask for them),
/// headers and bodies have size limits, and a request must arrive completely within the
/// read limit. Connections are kept alive between requests; requests on one connection are
/// answered in order, one at a time.
///
/// Bounded under abuse: a connection is not read further while its unsent replies exceed
/// `maxPendingReplyBytes`, and holds at most one request's worth of unparsed input
/// (`maxHeaderBytes + maxBodyBytes`) beside its socket's read buffer, which is no larger.
/// At most `maxConnections` are open. Only those at work count against that cap: a request
/// or reply under way, or a new connection within the read limit for its first request. At
/// the cap, the longest-idle of the others is closed to admit a new one; a new one beyond
/// `maxConnections` at work, and the connection that brings more input while all
/// connections together hold over `maxBufferedBytes`, are answered 503 and closed.
class HttpServer final : public QObject
{
    Q_OBJECT

public:
    /// Answers one request. Must not be a capturing lambda coroutine: pass a plain lambda
    /// that calls a member coroutine. An exception escaping it becomes a 500 reply.
    using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;

    struct Limits
    {
        qsizetype maxHeaderBytes = qsizetype(16) * 1024;
        qsizetype maxBodyBytes = qsizetype(1024) * 1024;
        /// From the first byte of a request to its last.
        std::chrono::milliseconds readTimeout {15'000};
        /// A kept-alive connection with no request under way is closed after this.
        std::chrono::milliseconds idleTimeout {60'000};
        /// Unsent replies on one connection beyond which its next request is not read.
        qsizetype maxPendingReplyBytes = qsizetype(1024) * 1024;
        int maxConnections = 256;
        /// Unparsed requests and unsent replies over all connections together.
        qsizetype maxBufferedBytes = qsizetype(64) * 1024 * 1024;
    };

    /// Decides on a request from its head alone (its body empty). It must not close or delete
    /// the server.
    using HeadHandler = std::function<HttpHeadDecision(const HttpRequest &head)>;

    /// Behaviour a server opts into; the defaults are what every server did before.
    struct Options
    {
        /// Called once per request when its head is in, before its body's size is judged.
        HeadHandler headHandler;
        /// Take "Transfer-Encoding: chunked" bodies within maxBodyBytes (more is a 400).
        bool acceptChunkedBodies = false;
        /// The status of a request that does not arrive whole within readTimeout.
        int slowRequestStatus = 408;
        /// Set: every reply the server makes itself (a malformed, oversized or slow request,
        /// a full server) carries these headers and no body.
        std::optional<HttpHeaders> refusalHeaders;
    };

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    HttpServer(Handler handler, Limits limits, QObject *parent = nullptr);
    HttpServer(Handler handler, Limits limits, Options options, QObject *parent = nullptr);
    ~HttpServer() override;

    /// Listens on 127.0.0.1 at `port` (0: a free port). False when the port is taken.
    bool listen(quint16 port = 0);
    bool isListening() const;
    quint16 port() const;
    /// "http://127.0.0.1:<port>".
    QUrl baseUrl() const;

    /// Stops accepting and closes every open connection: idle ones at once, a connection
    /// whose request is being answered right after its reply has been written.
    void close();

    /// Open connections, idle ones included.
    int openConnections() const;
    /// What the open connections hold: unparsed requests and unsent replies.
    qsizetype bufferedBytes() const;

    const Limits &limits() const { return _limits; }
    const Options &options() const { return _options; }
    const Handler &handler() const { return _handler; }

    /// The server's own reply of `status`, with `extraHeaders` after the configured ones.
    HttpResponse refusal(int status, const HttpHeaders &extraHeaders = {}) const;

Q_SIGNALS:
    /// Accepting a connection failed; the server may not take new ones.
    void failed();

private:
    void acceptPending();
    /// Whether a new connection may open, closing the longest-idle one if it must.
    bool makeRoom();
    void refuse(QTcpSocket *socket);

    Handler _handler;
    Limits _limits;
    Options _options;
    QTcpServer *_tcp;
    std::vector<QPointer<HttpConnection>> _connections;
};

} // namespace parvelo
