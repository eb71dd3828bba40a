/*
 * Accepts TCP connections on the loopback address and turns each admitted socket into an
 * HttpConnection, which is then tracked through a QPointer. A new socket passes two tests in turn,
 * the bytes held by all connections together and then the number at work; one that fails either
 * gets a 503 and is let go. A deleted connection leaves a null entry in the list until the next
 * accept clears it, so the code that walks the list has to allow for nulls.
 */
#include "platform/http/http_server.h"

#include "platform/http/http_connection.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace parvelo {

HttpServer::HttpServer(Handler handler, QObject *parent)
    : HttpServer(std::move(handler), Limits {}, parent)
{ }

HttpServer::HttpServer(Handler handler, Limits limits, QObject *parent)
    : HttpServer(std::move(handler), limits, Options {}, parent)
{ }

HttpServer::HttpServer(Handler handler, Limits limits, Options options, QObject *parent)
    : QObject(parent)
    , _handler(std::move(handler))
    , _limits(limits)
    , _options(std::move(options))
    , _tcp(new QTcpServer(this))
{
    connect(_tcp, &QTcpServer::newConnection, this, &HttpServer::acceptPending);
    connect(_tcp, &QTcpServer::acceptError, this, &HttpServer::failed);
}

// Connections are deleted here, while the handler, limits and options still exist; left to the
// QObject base, child objects would go after those members. An entry that is already null is
// harmless to delete.
HttpServer::~HttpServer()
{
    _tcp->close();
    for (auto &connection : _connections)
        delete connection.data();
}

bool HttpServer::listen(quint16 port)
{
    return _tcp->listen(QHostAddress(QHostAddress::LocalHost), port);
}

bool HttpServer::isListening() const
{
    return _tcp->isListening();
}

quint16 HttpServer::port() const
{
    return _tcp->serverPort();
}

// Meaningful only while listening: QTcpServer reports port 0 otherwise. After listen(0) it carries
// the port the system picked.
QUrl HttpServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

void HttpServer::close()
{
    _tcp->close();
    // Walks a copy, so the loop stays valid even if a shutdown leads to a change of the list.
    const auto connections = _connections;
    for (const auto &connection : connections) {
        if (connection)
            connection->shutdown();
    }
}

int HttpServer::openConnections() const
{
    return int(std::count_if(
        _connections.begin(), _connections.end(),
        [](const QPointer<HttpConnection> &c) { return !c.isNull() && !c->isGone(); }));
}

HttpResponse HttpServer::refusal(int status, const HttpHeaders &extraHeaders) const
{
    HttpResponse response;
    // A configured set replaces the plain-text body even when it is empty, since the test is
    // whether it is set.
    if (_options.refusalHeaders) {
        response.status = status;
        response.headers = *_options.refusalHeaders;
    } else {
        response = HttpResponse::plainText(status, httpReasonPhrase(status));
    }
    response.headers += extraHeaders;
    return response;
}

qsizetype HttpServer::bufferedBytes() const
{
    qsizetype total = 0;
    for (const auto &connection : _connections) {
        if (connection)
            total += connection->bufferedBytes();
    }
    return total;
}

void HttpServer::acceptPending()
{
    std::erase_if(_connections, [](const QPointer<HttpConnection> &c) { return c.isNull(); });
    // One newConnection signal can stand for several waiting sockets, so the queue is drained
    // until it returns null.
    while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
        // The byte test comes first: makeRoom() may close an idle connection, which would be a
        // waste for a socket that is refused anyway.
        if (bufferedBytes() > _limits.maxBufferedBytes || !makeRoom()) {
            refuse(socket);
            continue;
        }
        _connections.emplace_back(new HttpConnection(socket, this));
    }
}

// With a cap of 256, 250 at work and 6 idle, the longest idle is shut down and the new one enters;
// with 256 at work nothing is closed and the answer is false.
bool HttpServer::makeRoom()
{
    // Idle keep-alive connections are cheap for a client to hold by the hundred; were they
    // to count, they would lock out the counter's own requests until the idle limit.
    const auto now = std::chrono::steady_clock::now();
    int open = 0;
    int atWork = 0;
    HttpConnection *longestIdle = nullptr;
    for (const auto &connection : _connections) {
        if (!connection || connection->isGone())
            continue;
        ++open;
        if (!connection->isIdle(now)) {
            ++atWork;
        } else if (!longestIdle || connection->lastActivity() < longestIdle->lastActivity()) {
            longestIdle = connection.data();
        }
    }
    if (atWork >= _limits.maxConnections)
        return false;
    // Below the cap at work but at it in all: an idle one is there to close.
    if (open >= _limits.maxConnections && longestIdle)
        longestIdle->shutdown();
    return true;
}

void HttpServer::refuse(QTcpSocket *socket)
{
    // Nothing is read from a refused client: it gets a short reply and is let go.
    socket->setParent(this);
    socket->setReadBufferSize(1);
    socket->write(refusal(503).serialize(false));
    // Connected before the disconnect begins, so the signal cannot be missed. disconnectFromHost()
    // first lets the written reply drain.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    // A socket that is already unconnected will emit no further signal to delete it; asking twice
    // does no harm.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace parvelo
