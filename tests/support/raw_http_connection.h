#pragma once

#include "platform/value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace parvelo::test {

/// One reply as it came over the wire.
struct RawHttpReply
{
    int status = 0;
    /// Names lower-cased, in the order sent.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// The first value of `name` (lower case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

/// A client connection to a loopback server that sends exactly the bytes a test writes, so a
/// test can send what no HTTP client library would (a wrong Host, a chunked body, half a
/// body). Waits run the event loop, so a server on the same thread keeps answering.
class RawHttpConnection
{
public:
    /// Connects to 127.0.0.1:`port`; connected() tells whether it did.
    explicit RawHttpConnection(quint16 port);

    bool connected() const { return _connected; }
    void send(const QByteArray &bytes);
    /// The next whole reply (Content-Length framed), or none when the connection closed or
    /// the time passed first.
    std::optional<RawHttpReply> nextReply(std::chrono::milliseconds timeout
                                          = std::chrono::seconds(10));
    /// Whether the server closed the connection within `timeout`.
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::optional<RawHttpReply> takeReply();

    QTcpSocket _socket;
    QByteArray _received;
    bool _connected = false;
};

/// Sends `request` on a new connection and reads one reply.
std::optional<RawHttpReply> exchangeRaw(quint16 port, const QByteArray &request);

/// A browser's request to a page of the host, as the pages' tests write it.
struct PageRequest
{
    QByteArray method = "POST";
    QByteArray path;
    /// The host's own origin when unset; none is sent when empty.
    std::optional<QByteArray> origin;
    QByteArray contentType = "application/json";
    QByteArray body;
    QByteArray extraHeaders;
};

/// Sends `request` to the host on 127.0.0.1:`port` and reads its reply; a failed exchange is a
/// test failure and an empty reply.
RawHttpReply sendPageRequest(quint16 port, const PageRequest &request);

/// The reply's body as JSON; null when it is none.
Value jsonOf(const RawHttpReply &reply);

/// A page route's refusal as its body reads: {"error": {"message", "code"}}.
Value pageErrorBody(const QString &message, const QString &code);

/// The directives of a Content-Security-Policy value: name → its sources as sent.
std::map<QString, QString> cspDirectives(const QByteArray &policy);

/// Checks that `reply` serves a page or one of its files as the host's browser pages must:
/// whole, of `contentType`, never kept or framed, and under a Content-Security-Policy that runs
/// only the page's own script and style, sends forms nowhere and connects only to
/// `connectSources`.
void expectServedAsPage(const RawHttpReply &reply, const QByteArray &contentType,
                        const QString &connectSources = QStringLiteral("'self'"));

/// Whether a new connection to 127.0.0.1:`port` is refused: nothing listens there.
bool connectionRefused(quint16 port);

} // namespace parvelo::test
