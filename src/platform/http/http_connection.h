#pragma once

#include "platform/http/http_message.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QTcpSocket;

namespace parvelo {

class HttpServer;

/// One accepted connection of HttpServer: reads requests, hands them to the server's
/// handler one at a time and writes the replies. Deletes itself when the socket closes.
class HttpConnection final : public QObject
{
    Q_OBJECT

public:
    HttpConnection(QTcpSocket *socket, HttpServer *server);
    ~HttpConnection() override;

    /// Closes at once when idle, otherwise right after the reply under way.
    void shutdown();

    /// What this connection holds in memory: requests not yet parsed and replies not yet sent.
    qsizetype bufferedBytes() const;

    /// Closed, and only waiting to be deleted.
    bool isGone() const;
    /// Nothing under way: a kept-alive connection between requests with its replies sent, or
    /// one that has sent nothing for the read limit since it was accepted. The server may
    /// close it to admit another.
    bool isIdle(std::chrono::steady_clock::time_point now) const;
    /// When bytes last came in or went out.
    std::chrono::steady_clock::time_point lastActivity() const { return _lastActivity; }

private:
    struct ParsedRequest
    {
        HttpRequest request;
        bool keepAlive = false;
        /// The head handler's reply: the request ends with it, unread body and all.
        std::optional<HttpResponse> answer;
        bool bodyUnread = false;
    };

    void onReadyRead();
    void onBytesWritten();
    void onIdleTimeout();
    void pump();
    /// Asks the kernel to acknowledge what arrived without its usual delay.
    void acknowledgeAtOnce();
    bool pullInput();
    std::optional<ParsedRequest> parseNext();
    QCoro::Task<> answer(HttpRequest request, bool keepAlive);
    void answerAtOnce(const HttpResponse &response, bool keepAlive, bool bodyUnread);
    /// Reads and drops what the client still sends after a reply to a request whose body was
    /// left unread, so that closing does not reset the connection under the reply.
    void linger();
    void runAfterSent();
    bool outputBlocked() const;
    void updateTimers();
    qsizetype unparsedBytes() const { return _buffer.size() - _bufferStart; }
    void dropInput();
    void writeResponse(const HttpResponse &response, bool keepAlive);
    void fail(int status);
    void closeNow();
    void abortNow();

    QTcpSocket *_socket;
    HttpServer *_server;
    /// Bytes before `_bufferStart` are parsed already; they are dropped when more is read, so
    /// that a burst of small requests does not shift the whole buffer once per request.
    QByteArray _buffer;
    qsizetype _bufferStart = 0;
    QTimer _readTimer;
    QTimer _idleTimer;
    bool _busy = false;
    bool _pumping = false;
    bool _closing = false;
    bool _continueSent = false;
    bool _answeredOne = false;
    bool _lingering = false;
    /// The head handler let the request under way read its body.
    bool _headDecided = false;
    /// The body limit the head handler set for the request under way; none: the server's.
    std::optional<qsizetype> _bodyLimit;
    HttpHeaders _refusalHeaders;
    std::vector<std::function<void()>> _afterSent;
    std::chrono::steady_clock::time_point _lastActivity = std::chrono::steady_clock::now();
};

} // namespace parvelo
