#pragma once

#include "platform/http/http_message.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <optional>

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

private:
    struct ParsedRequest
    {
        HttpRequest request;
        bool keepAlive = false;
    };

    void onReadyRead();
    void onBytesWritten();
    void onIdleTimeout();
    void pump();
    bool pullInput();
    std::optional<ParsedRequest> parseNext();
    QCoro::Task<> answer(HttpRequest request, bool keepAlive);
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
};

} // namespace parvelo
