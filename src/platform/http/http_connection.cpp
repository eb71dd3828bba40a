#include "platform/http/http_connection.h"

#include "platform/async/detach.h"

#include "platform/http/http_request_reader.h"
#include "platform/http/http_server.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <exception>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace parvelo {

namespace {

// Unbounded, Qt would read all a client sends into memory whether we want it yet or not;
// bounded, TCP itself holds back a client we are not reading from.
constexpr qint64 kSocketReadChunk = qint64(64) * 1024;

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
    connect(&_readTimer, &QTimer::timeout, this,
            [this] { fail(_server->options().slowRequestStatus); });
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
    runAfterSent();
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

bool HttpConnection::isGone() const
{
    return _socket->state() == QAbstractSocket::UnconnectedState;
}

bool HttpConnection::isIdle(std::chrono::steady_clock::time_point now) const
{
    if (_closing || _busy || unparsedBytes() > 0 || _socket->bytesAvailable() > 0
        || _socket->bytesToWrite() > 0)
        return false;
    // A new connection gets the read limit to start its first request, as a request gets it
    // to arrive whole; after that it only holds a place that a working client could use.
    return _answeredOne || now - _lastActivity >= _server->limits().readTimeout;
}

void HttpConnection::onReadyRead()
{
    if (_closing) {
        dropInput();
        return;
    }
    if (_busy)
        pullInput();
    else
        pump();
    if (!_closing && unparsedBytes() > 0)
        acknowledgeAtOnce();
}

void HttpConnection::acknowledgeAtOnce()
{
#ifdef Q_OS_LINUX
    // QNetworkAccessManager leaves Nagle on, so the rest of a body larger than a segment waits
    // for our acknowledgement, which Linux delays by 40 ms unless told otherwise. Only a
    // request still arriving is worth it: acknowledging every small request at once costs
    // the many-counter case its tail. Linux forgets being told, so it is told at each read.
    const int quickAck = 1;
    setsockopt(int(_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quickAck,
               sizeof quickAck);
#endif
}

void HttpConnection::onBytesWritten()
{
    // The client is taking its replies: the idle limit, and the wait for a last reply to go
    // out before closing, count from its latest progress.
    _lastActivity = std::chrono::steady_clock::now();
    if (_idleTimer.isActive() && !_lingering)
        _idleTimer.start(_server->limits().idleTimeout);
    if (_socket->bytesToWrite() == 0)
        runAfterSent();
    if (!_closing && !_busy && !outputBlocked())
        pump();
}

void HttpConnection::onIdleTimeout()
{
    if (_lingering && _socket->bytesToWrite() == 0) {
        _lingering = false;
        closeNow();
        return;
    }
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
        if (parsed->answer) {
            answerAtOnce(*parsed->answer, parsed->keepAlive, parsed->bodyUnread);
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
    if (got > 0)
        _lastActivity = std::chrono::steady_clock::now();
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
    if (unparsedBytes() == 0)
        return std::nullopt;
    const auto &limits = _server->limits();
    const auto &options = _server->options();
    HttpReadMode mode;
    mode.headOnly = options.headHandler && !_headDecided;
    mode.acceptChunked = options.acceptChunkedBodies;
    const qsizetype bodyLimit = _headDecided && _bodyLimit
        ? std::min(*_bodyLimit, limits.maxBodyBytes)
        : limits.maxBodyBytes;
    HttpRequestRead read = readHttpRequest(QByteArrayView(_buffer).sliced(_bufferStart),
                                           limits.maxHeaderBytes, bodyLimit, mode);
    switch (read.outcome) {
    case HttpRequestRead::Outcome::refused:
        fail(read.status);
        return std::nullopt;
    case HttpRequestRead::Outcome::incomplete:
        if (read.expectsContinue && !_continueSent) {
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            _continueSent = true;
        }
        return std::nullopt;
    case HttpRequestRead::Outcome::head: {
        HttpHeadDecision decision;
        try {
            decision = options.headHandler(read.request);
        } catch (const std::exception &) {
            decision = HttpHeadDecision::answerNow(_server->refusal(500));
        }
        if (!decision.answer) {
            _headDecided = true;
            _refusalHeaders = std::move(decision.refusalHeaders);
            _bodyLimit = decision.maxBodyBytes;
            return parseNext();
        }
        _readTimer.stop();
        if (read.hasBody)
            return ParsedRequest {std::move(read.request), false, std::move(decision.answer), true};
        // Nothing follows the head: the request is whole, and the connection may carry on.
        _bufferStart += read.size;
        if (_bufferStart == _buffer.size()) {
            _buffer.clear();
            _bufferStart = 0;
        }
        return ParsedRequest {std::move(read.request), read.keepAlive, std::move(decision.answer),
                              false};
    }
    case HttpRequestRead::Outcome::complete:
        break;
    }
    _continueSent = false;
    _headDecided = false;
    _bodyLimit.reset();
    _refusalHeaders.clear();
    _bufferStart += read.size;
    if (_bufferStart == _buffer.size()) {
        _buffer.clear();
        _bufferStart = 0;
    }
    _readTimer.stop();
    return ParsedRequest {std::move(read.request), read.keepAlive, std::nullopt, false};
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
        response = _server->refusal(500);
    _busy = false;
    _answeredOne = true;
    writeResponse(response, keepAlive && !_closing);
    if (!keepAlive || _closing) {
        closeNow();
        co_return;
    }
    pump();
}

void HttpConnection::answerAtOnce(const HttpResponse &response, bool keepAlive, bool bodyUnread)
{
    _answeredOne = true;
    if (bodyUnread) {
        writeResponse(response, false);
        linger();
        return;
    }
    writeResponse(response, keepAlive && !_closing);
    if (!keepAlive || _closing)
        closeNow();
}

void HttpConnection::linger()
{
    // The client may still be sending the body; closing with its bytes unread would reset the
    // connection, and the client could lose the reply. It has the read limit to take it.
    _closing = true;
    _lingering = true;
    _readTimer.stop();
    dropInput();
    _idleTimer.start(_server->limits().readTimeout);
}

void HttpConnection::runAfterSent()
{
    auto callbacks = std::move(_afterSent);
    _afterSent.clear();
    for (const auto &callback : callbacks)
        callback();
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
    _lastActivity = std::chrono::steady_clock::now();
    _socket->write(response.serialize(keepAlive));
    if (response.afterSent)
        _afterSent.push_back(response.afterSent);
}

void HttpConnection::fail(int status)
{
    _readTimer.stop();
    dropInput();
    writeResponse(_server->refusal(status, _refusalHeaders), false);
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
