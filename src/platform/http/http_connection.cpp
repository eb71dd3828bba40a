#include "platform/http/http_connection.h"

#include "platform/async/detach.h"

#include "platform/http/http_server.h"

#include <QPointer>
#include <QTcpSocket>

#include <exception>

namespace parvelo {

namespace {

constexpr QByteArrayView kHeaderEnd = "\r\n\r\n";

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

bool hasControlCharacters(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u == 127)
            return true;
    }
    return false;
}

bool headerHasToken(const QByteArray &value, QByteArrayView token)
{
    for (const QByteArray &part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer *server)
    : QObject(server)
    , _socket(socket)
    , _server(server)
{
    _socket->setParent(this);
    _readTimer.setSingleShot(true);
    _idleTimer.setSingleShot(true);
    connect(&_readTimer, &QTimer::timeout, this, [this] { fail(408); });
    connect(&_idleTimer, &QTimer::timeout, this, &HttpConnection::closeNow);
    connect(_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    _idleTimer.start(_server->limits().idleTimeout);
    if (_socket->bytesAvailable() > 0)
        onReadyRead();
}

HttpConnection::~HttpConnection()
{
    _socket->disconnect(this);
    _socket->abort();
}

void HttpConnection::shutdown()
{
    _closing = true;
    if (!_busy)
        closeNow();
}

void HttpConnection::onReadyRead()
{
    if (_closing) {
        _socket->readAll();
        return;
    }
    const QByteArray data = _socket->readAll();
    if (data.isEmpty())
        return;
    if (_buffer.isEmpty() && !_busy) {
        _idleTimer.stop();
        _readTimer.start(_server->limits().readTimeout);
    }
    _buffer.append(data);
    if (!_busy) {
        parseNext();
        return;
    }
    // Pipelined bytes wait while a request is answered; more than one full request's worth
    // is not a client we keep serving.
    const auto &limits = _server->limits();
    if (_buffer.size() > limits.maxHeaderBytes + limits.maxBodyBytes) {
        _buffer.clear();
        _closing = true;
    }
}

void HttpConnection::parseNext()
{
    const auto &limits = _server->limits();
    const qsizetype headerEnd = _buffer.indexOf(kHeaderEnd);
    if (headerEnd < 0) {
        if (_buffer.size() > limits.maxHeaderBytes)
            fail(431);
        return;
    }
    if (headerEnd + kHeaderEnd.size() > limits.maxHeaderBytes) {
        fail(431);
        return;
    }

    // Every line, the last included, ends in CRLF; the split leaves an empty tail.
    QList<QByteArray> lines = _buffer.first(headerEnd + 2).split('\n');
    lines.removeLast();
    HttpRequest request;
    {
        QByteArray requestLine = lines.first();
        if (!requestLine.endsWith('\r')) {
            fail(400);
            return;
        }
        requestLine.chop(1);
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')
            || hasControlCharacters(parts[1])) {
            fail(400);
            return;
        }
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
            fail(parts[2].startsWith("HTTP/") ? 505 : 400);
            return;
        }
        request.method = parts[0];
        request.target = parts[1];
        request.version = parts[2];
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r')) {
            fail(400);
            return;
        }
        line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Folded lines and spaces before the colon are how request smuggling starts.
        if (colon <= 0 || !isToken(line.first(colon)) || hasControlCharacters(line)) {
            fail(400);
            return;
        }
        request.headers.emplaceBack(line.first(colon).toLower(), line.mid(colon + 1).trimmed());
    }

    if (!request.header("transfer-encoding").isEmpty()) {
        fail(501);
        return;
    }
    qsizetype contentLength = 0;
    bool lengthSeen = false;
    for (const auto &[name, value] : request.headers) {
        if (name != "content-length")
            continue;
        bool ok = !value.isEmpty();
        for (const char c : value)
            ok = ok && c >= '0' && c <= '9';
        const qlonglong length = ok && value.size() <= 15 ? value.toLongLong(&ok) : -1;
        if (!ok || length < 0 || (lengthSeen && length != contentLength)) {
            fail(400);
            return;
        }
        contentLength = qsizetype(length);
        lengthSeen = true;
    }
    if (contentLength > limits.maxBodyBytes) {
        fail(413);
        return;
    }
    const qsizetype total = headerEnd + kHeaderEnd.size() + contentLength;
    if (_buffer.size() < total) {
        // curl asks before sending larger bodies and would otherwise wait a second.
        if (!_continueSent && headerHasToken(request.header("expect"), "100-continue")
            && request.version == "HTTP/1.1") {
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            _continueSent = true;
        }
        return;
    }
    _continueSent = false;

    request.body = _buffer.mid(headerEnd + kHeaderEnd.size(), contentLength);
    _buffer.remove(0, total);
    _readTimer.stop();

    const QByteArray connection = request.header("connection");
    const bool keepAlive = request.version == "HTTP/1.1" ? !headerHasToken(connection, "close")
                                                         : headerHasToken(connection, "keep-alive");
    _busy = true;
    detach(answer(std::move(request), keepAlive));
}

QCoro::Task<> HttpConnection::answer(HttpRequest request, bool keepAlive)
{
    QPointer<HttpConnection> guard {this};
    // The handler may outlive this connection (a server closed mid-request); it is called
    // through a copy so that the server going away does not pull it from under the frame.
    const HttpServer::Handler handler = _server->handler();
    HttpResponse response;
    bool failed = false;
    try {
        response = co_await handler(std::move(request));
    } catch (const std::exception &) {
        failed = true;
    }
    if (!guard)
        co_return;
    if (failed)
        response = HttpResponse::plainText(500, "Internal Server Error");
    _busy = false;
    writeResponse(response, keepAlive && !_closing);
    if (!keepAlive || _closing) {
        closeNow();
        co_return;
    }
    _idleTimer.start(_server->limits().idleTimeout);
    if (!_buffer.isEmpty()) {
        _idleTimer.stop();
        _readTimer.start(_server->limits().readTimeout);
        parseNext();
    }
}

void HttpConnection::writeResponse(const HttpResponse &response, bool keepAlive)
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + httpReasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0
            || name.compare("connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    _socket->write(out);
}

void HttpConnection::fail(int status)
{
    _readTimer.stop();
    _buffer.clear();
    writeResponse(HttpResponse::plainText(status, httpReasonPhrase(status)), false);
    closeNow();
}

void HttpConnection::closeNow()
{
    _closing = true;
    _readTimer.stop();
    _idleTimer.stop();
    // Sends what is still queued, then closes; `disconnected` deletes this object.
    _socket->disconnectFromHost();
    if (_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

} // namespace parvelo
