#include "platform/http/http_connection.h"

#include "platform/async/detach.h"

#include "platform/http/http_server.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <exception>

namespace parvelo {

namespace {

constexpr QByteArrayView kHeaderEnd = "\r\n\r\n";

// Unbounded, Qt would read all a client sends into memory whether we want it yet or not;
// bounded, TCP itself holds back a client we are not reading from.
constexpr qint64 kSocketReadChunk = qint64(64) * 1024;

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
    const auto &limits = _server->limits();
    _socket->setReadBufferSize(
        std::min<qint64>(kSocketReadChunk, limits.maxHeaderBytes + limits.maxBodyBytes));
    _readTimer.setSingleShot(true);
    _idleTimer.setSingleShot(true);
    connect(&_readTimer, &QTimer::timeout, this, [this] { fail(408); });
    connect(&_idleTimer, &QTimer::timeout, this, &HttpConnection::onIdleTimeout);
    connect(_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    _idleTimer.start(limits.idleTimeout);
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

qsizetype HttpConnection::bufferedBytes() const
{
    return _buffer.size() + _socket->bytesAvailable() + _socket->bytesToWrite();
}

void HttpConnection::onReadyRead()
{
    if (_closing) {
        dropInput();
        return;
    }
    if (_busy) {
        pullInput();
        return;
    }
    pump();
}

void HttpConnection::onBytesWritten()
{
    // The client is taking its replies: the idle limit, and the wait for a last reply to go
    // out before closing, count from its latest progress.
    if (_idleTimer.isActive())
        _idleTimer.start(_server->limits().idleTimeout);
    if (!_closing && !_busy && !outputBlocked())
        pump();
}

void HttpConnection::onIdleTimeout()
{
    // A client that has not taken its replies within the idle limit would otherwise hold them,
    // and this connection, for as long as it likes.
    if (_closing || _socket->bytesToWrite() > 0) {
        abortNow();
        return;
    }
    closeNow();
}

void HttpConnection::pump()
{
    // A handler that finishes without suspending comes back here through answer(); the loop
    // already on the stack carries on, so a burst of pipelined requests does not nest.
    if (_pumping)
        return;
    _pumping = true;
    QPointer<HttpConnection> guard {this};
    while (!_closing && !_busy && !outputBlocked()) {
        std::optional<ParsedRequest> parsed = parseNext();
        if (!parsed) {
            if (_closing || !pullInput())
                break;
            continue;
        }
        _busy = true;
        detach(answer(std::move(parsed->request), parsed->keepAlive));
        if (!guard)
            return;
    }
    _pumping = false;
    updateTimers();
}

bool HttpConnection::pullInput()
{
    const qint64 available = _socket->bytesAvailable();
    if (available <= 0)
        return false;
    const auto &limits = _server->limits();
    if (_server->bufferedBytes() > limits.maxBufferedBytes) {
        // The connection that brings more is the one turned away; the reply under way, if
        // any, still goes out first.
        if (_busy) {
            dropInput();
            _closing = true;
        } else {
            fail(503);
        }
        return false;
    }
    // A request never spans more than this, so reading further ahead only holds memory.
    const qsizetype ahead = limits.maxHeaderBytes + limits.maxBodyBytes;
    const qsizetype room = (_busy ? ahead + 1 : ahead) - unparsedBytes();
    if (room <= 0)
        return false;
    if (_bufferStart > 0) {
        _buffer.remove(0, _bufferStart);
        _bufferStart = 0;
    }
    const qsizetype before = _buffer.size();
    const qint64 wanted = std::min<qint64>(room, available);
    _buffer.resize(before + wanted);
    const qint64 got = _socket->read(_buffer.data() + before, wanted);
    _buffer.resize(before + std::max<qint64>(got, 0));
    if (_busy && unparsedBytes() > ahead) {
        // Pipelined bytes wait while a request is answered; more than one full request's worth
        // is not a client we keep serving.
        dropInput();
        _closing = true;
        return false;
    }
    return got > 0;
}

std::optional<HttpConnection::ParsedRequest> HttpConnection::parseNext()
{
    const auto &limits = _server->limits();
    const qsizetype available = unparsedBytes();
    if (available == 0)
        return std::nullopt;
    const qsizetype headerEnd = _buffer.indexOf(kHeaderEnd, _bufferStart);
    if (headerEnd < 0) {
        if (available > limits.maxHeaderBytes)
            fail(431);
        return std::nullopt;
    }
    const qsizetype headerSize = headerEnd + kHeaderEnd.size() - _bufferStart;
    if (headerSize > limits.maxHeaderBytes) {
        fail(431);
        return std::nullopt;
    }

    // Every line, the last included, ends in CRLF; the split leaves an empty tail.
    QList<QByteArray> lines = _buffer.sliced(_bufferStart, headerSize - 2).split('\n');
    lines.removeLast();
    ParsedRequest parsed;
    HttpRequest &request = parsed.request;
    {
        QByteArray requestLine = lines.first();
        if (!requestLine.endsWith('\r')) {
            fail(400);
            return std::nullopt;
        }
        requestLine.chop(1);
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')
            || hasControlCharacters(parts[1])) {
            fail(400);
            return std::nullopt;
        }
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
            fail(parts[2].startsWith("HTTP/") ? 505 : 400);
            return std::nullopt;
        }
        request.method = parts[0];
        request.target = parts[1];
        request.version = parts[2];
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r')) {
            fail(400);
            return std::nullopt;
        }
        line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Folded lines and spaces before the colon are how request smuggling starts.
        if (colon <= 0 || !isToken(line.first(colon)) || hasControlCharacters(line)) {
            fail(400);
            return std::nullopt;
        }
        request.headers.emplaceBack(line.first(colon).toLower(), line.mid(colon + 1).trimmed());
    }

    if (!request.header("transfer-encoding").isEmpty()) {
        fail(501);
        return std::nullopt;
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
            return std::nullopt;
        }
        contentLength = qsizetype(length);
        lengthSeen = true;
    }
    if (contentLength > limits.maxBodyBytes) {
        fail(413);
        return std::nullopt;
    }
    const qsizetype total = headerSize + contentLength;
    if (available < total) {
        // curl asks before sending larger bodies and would otherwise wait a second.
        if (!_continueSent && headerHasToken(request.header("expect"), "100-continue")
            && request.version == "HTTP/1.1") {
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            _continueSent = true;
        }
        return std::nullopt;
    }
    _continueSent = false;

    request.body = _buffer.sliced(_bufferStart + headerSize, contentLength);
    _bufferStart += total;
    if (_bufferStart == _buffer.size()) {
        _buffer.clear();
        _bufferStart = 0;
    }
    _readTimer.stop();

    const QByteArray connection = request.header("connection");
    parsed.keepAlive = request.version == "HTTP/1.1" ? !headerHasToken(connection, "close")
                                                     : headerHasToken(connection, "keep-alive");
    return parsed;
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
        auto task = handler(std::move(request));
        response = co_await task;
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
    pump();
}

bool HttpConnection::outputBlocked() const
{
    return _socket->bytesToWrite() > _server->limits().maxPendingReplyBytes;
}

void HttpConnection::updateTimers()
{
    if (_closing)
        return;
    if (_busy) {
        // However long the handler takes is not the client's doing.
        _readTimer.stop();
        _idleTimer.stop();
        return;
    }
    const auto &limits = _server->limits();
    // Nothing is read while the client leaves its replies unread; it has the idle limit to
    // start taking them, as an idle client has.
    if (!outputBlocked() && unparsedBytes() > 0) {
        _idleTimer.stop();
        if (!_readTimer.isActive())
            _readTimer.start(limits.readTimeout);
    } else {
        _readTimer.stop();
        if (!_idleTimer.isActive())
            _idleTimer.start(limits.idleTimeout);
    }
}

void HttpConnection::dropInput()
{
    _buffer.clear();
    _bufferStart = 0;
    if (_socket->isOpen() && _socket->bytesAvailable() > 0)
        _socket->skip(_socket->bytesAvailable());
}

void HttpConnection::writeResponse(const HttpResponse &response, bool keepAlive)
{
    _socket->write(response.serialize(keepAlive));
}

void HttpConnection::fail(int status)
{
    _readTimer.stop();
    dropInput();
    writeResponse(HttpResponse::plainText(status, httpReasonPhrase(status)), false);
    closeNow();
}

void HttpConnection::closeNow()
{
    _closing = true;
    _readTimer.stop();
    dropInput();
    // Sends what is still queued, then closes; `disconnected` deletes this object.
    _socket->disconnectFromHost();
    if (_socket->state() == QAbstractSocket::UnconnectedState) {
        _idleTimer.stop();
        deleteLater();
        return;
    }
    // A client that never reads would keep the unsent reply, and this object, for good.
    _idleTimer.start(_server->limits().idleTimeout);
}

void HttpConnection::abortNow()
{
    _closing = true;
    _readTimer.stop();
    _idleTimer.stop();
    dropInput();
    _socket->abort();
    deleteLater();
}

} // namespace parvelo
