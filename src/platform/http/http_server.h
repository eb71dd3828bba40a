#pragma once

#include "platform/http/http_message.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace parvelo {

class HttpConnection;

/// A small HTTP/1.1 server that listens on 127.0.0.1 only.
///
/// Strict about what it accepts: request bodies need a Content-Length (no chunked uploads),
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

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    HttpServer(Handler handler, Limits limits, QObject *parent = nullptr);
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
    const Handler &handler() const { return _handler; }

private:
    void acceptPending();
    /// Whether a new connection may open, closing the longest-idle one if it must.
    bool makeRoom();
    void refuse(QTcpSocket *socket);

    Handler _handler;
    Limits _limits;
    QTcpServer *_tcp;
    std::vector<QPointer<HttpConnection>> _connections;
};

} // namespace parvelo
