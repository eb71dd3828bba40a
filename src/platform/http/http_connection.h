#pragma once

#include "platform/http/http_message.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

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

private:
    void onReadyRead();
    void parseNext();
    QCoro::Task<> answer(HttpRequest request, bool keepAlive);
    void writeResponse(const HttpResponse &response, bool keepAlive);
    void fail(int status);
    void closeNow();

    QTcpSocket *_socket;
    HttpServer *_server;
    QByteArray _buffer;
    QTimer _readTimer;
    QTimer _idleTimer;
    bool _busy = false;
    bool _closing = false;
    bool _continueSent = false;
};

} // namespace parvelo
