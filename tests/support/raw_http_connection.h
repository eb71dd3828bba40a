#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

#include <chrono>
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

/// Whether a new connection to 127.0.0.1:`port` is refused: nothing listens there.
bool connectionRefused(quint16 port);

} // namespace parvelo::test
