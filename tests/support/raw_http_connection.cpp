/*
 * Speaks HTTP/1.1 by hand over a TCP socket and checks what comes back. Incoming bytes gather in
 * `_received` until takeReply() can cut one whole reply off the front; the rest stays for the next
 * call, so one connection can carry several replies. exchangeRaw() and sendPageRequest() use a
 * fresh connection for each request, and the checks at the end work on the parsed reply.
 */
#include "support/raw_http_connection.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "support/async/wait_until.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace parvelo::test {

// Compares exactly against names that takeReply() lower-cased, so header("Content-Type") finds
// nothing.
QByteArray RawHttpReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

// Tells an absent header from one sent with an empty value; header() gives an empty array for
// both.
bool RawHttpReply::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return true;
    }
    return false;
}

RawHttpConnection::RawHttpConnection(quint16 port)
{
    _socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // connectToHost leaves UnconnectedState at once, so seeing it again means the attempt failed.
    // Ending the wait on it too spares a refused connection the full timeout.
    _connected = waitUntil([&] {
                     return _socket.state() == QAbstractSocket::ConnectedState
                         || _socket.state() == QAbstractSocket::UnconnectedState;
                 })
        && _socket.state() == QAbstractSocket::ConnectedState;
}

void RawHttpConnection::send(const QByteArray &bytes)
{
    // The socket only buffers here; the bytes go out as the event loop runs in a later wait.
    _socket.write(bytes);
}

// Leaves `_received` untouched until a whole reply is there, so it can be tried after each read.
// For "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok" the head ends at 34, the body starts at 38
// and 40 bytes are needed.
std::optional<RawHttpReply> RawHttpConnection::takeReply()
{
    const qsizetype headEnd = _received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = _received.first(headEnd).split('\n');
    RawHttpReply reply;
    const QByteArray statusLine = lines.first().trimmed();
    // "HTTP/1.1 " takes nine characters, so the three digits of the status start at index 9.
    reply.status = statusLine.mid(9, 3).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.headers.emplaceBack(line.first(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    // Without the header this is 0, and the reply counts as whole with an empty body.
    const qsizetype length = reply.header("content-length").toLongLong();
    if (_received.size() < headEnd + 4 + length)
        return std::nullopt;
    reply.body = _received.mid(headEnd + 4, length);
    _received.remove(0, headEnd + 4 + length);
    return reply;
}

std::optional<RawHttpReply> RawHttpConnection::nextReply(std::chrono::milliseconds timeout)
{
    std::optional<RawHttpReply> reply;
    waitUntil(
        [&] {
            _received += _socket.readAll();
            reply = takeReply();
            return reply.has_value() || _socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeout);
    // Bytes may have arrived after the last poll, so they get one more chance before the call
    // gives up.
    if (!reply) {
        _received += _socket.readAll();
        reply = takeReply();
    }
    return reply;
}

bool RawHttpConnection::waitClosed(std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            // Keeps what the server sent before closing, so nextReply() can still return it
            // afterwards.
            _received += _socket.readAll();
            return _socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeout);
}

std::optional<RawHttpReply> exchangeRaw(quint16 port, const QByteArray &request)
{
    RawHttpConnection connection(port);
    if (!connection.connected())
        return std::nullopt;
    connection.send(request);
    return connection.nextReply();
}

bool connectionRefused(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    waitUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState
            || socket.state() == QAbstractSocket::UnconnectedState;
    });
    // Both conditions are needed: a timeout or another socket error must not pass for a refusal.
    return socket.state() == QAbstractSocket::UnconnectedState
        && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

RawHttpReply sendPageRequest(quint16 port, const PageRequest &request)
{
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port);
    QByteArray wire = request.method + ' ' + request.path + " HTTP/1.1\r\n";
    wire += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray from = request.origin.value_or(origin);
    if (!from.isEmpty())
        wire += "Origin: " + from + "\r\n";
    if (!request.contentType.isEmpty())
        wire += "Content-Type: " + request.contentType + "\r\n";
    // Goes in as it stands, so each extra header line must bring its own "\r\n" or it runs into
    // Content-Length.
    wire += request.extraHeaders;
    wire += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n\r\n";
    const std::optional<RawHttpReply> reply = exchangeRaw(port, wire + request.body);
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(RawHttpReply());
}

Value jsonOf(const RawHttpReply &reply)
{
    try {
        return decodeJson(reply.body);
    } catch (const FormatError &) {
        // A body that does not parse becomes a null value, so the caller's comparison fails
        // instead of an exception ending the test.
        return Value();
    }
}

Value pageErrorBody(const QString &message, const QString &code)
{
    return Value(ValueMap {
        {QStringLiteral("error"),
         ValueMap {{QStringLiteral("message"), message}, {QStringLiteral("code"), code}}}});
}

// "default-src 'none'; script-src 'self'" gives default-src → 'none' and script-src → 'self',
// quotes kept. A directive without sources maps to an empty string.
std::map<QString, QString> cspDirectives(const QByteArray &policy)
{
    std::map<QString, QString> out;
    for (const QString &part : QString::fromLatin1(policy).split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        out[trimmed.section(u' ', 0, 0)] = trimmed.section(u' ', 1);
    }
    return out;
}

void expectServedAsPage(const RawHttpReply &reply, const QByteArray &contentType,
                        const QString &connectSources)
{
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), contentType);
    EXPECT_FALSE(reply.body.isEmpty());
    EXPECT_EQ(reply.header("cache-control"), "no-store");
    EXPECT_EQ(reply.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.header("x-frame-options"), "DENY");
    const std::map<QString, QString> policy
        = cspDirectives(reply.header("content-security-policy"));
    // A missing directive reads "(none)", which differs from the quoted 'none', so each directive
    // checked below must be sent itself; default-src does not stand in for it.
    const auto sources = [&](const char *name) {
        const auto found = policy.find(QString::fromLatin1(name));
        return found == policy.end() ? QStringLiteral("(none)") : found->second;
    };
    EXPECT_EQ(sources("default-src"), QStringLiteral("'none'"));
    EXPECT_EQ(sources("script-src"), QStringLiteral("'self'"));
    EXPECT_EQ(sources("style-src"), QStringLiteral("'self'"));
    EXPECT_EQ(sources("connect-src"), connectSources);
    EXPECT_EQ(sources("frame-ancestors"), QStringLiteral("'none'"));
    // Without its script a form must not go anywhere, least of all with what was typed.
    EXPECT_EQ(sources("form-action"), QStringLiteral("'none'"));
    // Covers directives not named above as well, and catches 'unsafe-inline' and 'unsafe-eval'
    // alike. It also means that `connectSources` cannot pass with an https: source.
    for (const auto &[name, allowed] : policy) {
        EXPECT_FALSE(allowed.contains(u"unsafe")) << name.toStdString();
        EXPECT_FALSE(allowed.contains(u"https:")) << name.toStdString();
    }
}

} // namespace parvelo::test
