/*
 * Puts an `HttpServer` under load from raw client sockets and checks that its limits on waiting
 * replies, open connections and buffered bytes hold. `QuickHandler` names the request's path in
 * each reply, and `ReplyReader` collects those paths, so that order and completeness can be
 * checked without keeping bodies. The fixture starts the server with limits that a test adjusts
 * first. The clients read inside the conditions they pass to `waitUntil`, so a test decides when a
 * client takes its replies and when it leaves them waiting.
 */
#include "platform/http/http_server.h"

#include "support/async/wait_until.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace parvelo::http_server_limits_test {
namespace {

/// Answers at once, without suspending: the case where pipelined requests used to nest.
/// "/big/…" gets a body of `bigBody` bytes; every reply names its path in X-Path.
class QuickHandler
{
public:
    // Counts handler calls, which shows how far the server has got through a pipeline even when
    // the client has read nothing.
    int answered = 0;
    // Has to be set before the requests arrive, since it is read when each one is handled.
    qsizetype bigBody = 0;

    QCoro::Task<HttpResponse> handle(HttpRequest request)
    {
        ++answered;
        HttpResponse response = HttpResponse::json(
            200, request.path().startsWith("/big/") ? QByteArray(bigBody, ' ') : "{}");
        response.headers.emplaceBack("X-Path", request.path());
        co_return response;
    }
};

struct Reply
{
    int status = 0;
    QByteArray path;
    bool closes = false;
};

/// Reads replies off a raw socket as they arrive, keeping only their heads.
class ReplyReader
{
public:
    // Keeps a reference, so the socket must outlive the reader.
    explicit ReplyReader(QTcpSocket &socket)
        : _socket(socket)
    { }

    std::vector<Reply> replies;
    // Stays set once a reply cannot be parsed, so that waiting loops can give up early.
    bool malformed = false;

    // Reads what has arrived and turns each complete reply into an entry of `replies`. It can be
    // called at any point of a reply: an unfinished one stays in `_bytes` and is parsed again from
    // its start on the next call.
    void take()
    {
        _bytes += _socket.readAll();
        qsizetype at = 0;
        while (true) {
            const qsizetype headEnd = _bytes.indexOf("\r\n\r\n", at);
            if (headEnd < 0)
                break;
            // Includes the line end of the last header, which `field` needs to find where that
            // value stops.
            const QByteArray head = _bytes.sliced(at, headEnd + 2 - at);
            // A missing Content-Length gives an empty value, which converts to 0, so the reply is
            // taken to have no body.
            const qsizetype length = field(head, "Content-Length").toLongLong();
            if (!head.startsWith("HTTP/1.1 ") || length < 0) {
                malformed = true;
                break;
            }
            if (_bytes.size() < headEnd + 4 + length)
                break;
            // "HTTP/1.1 " is nine characters long, so the status is the three digits from index 9.
            replies.push_back({head.mid(9, 3).toInt(), field(head, "X-Path"),
                               field(head, "Connection") == "close"});
            // The 4 skips the blank line that ends the head, then `length` skips the body.
            at = headEnd + 4 + length;
        }
        _bytes.remove(0, at);
    }

    /// Reads until the server has closed the connection.
    bool readToClose()
    {
        // Reads before it looks at the state, so bytes that came just ahead of the close are in
        // `replies` when this returns true.
        return waitUntil([&] {
            take();
            return _socket.state() == QAbstractSocket::UnconnectedState;
        });
    }

    /// The paths "/0" … "/count-1" came back in order, each with a 200.
    bool inOrder(int count) const
    {
        // Too many replies fail as well as too few.
        if (int(replies.size()) != count)
            return false;
        for (int i = 0; i < count; ++i) {
            // Comparing the end of the path lets "/big/7" pass as well as "/7". The slash is part
            // of the comparison so that "/17" does not pass for 7.
            if (replies[i].status != 200
                || !replies[i].path.endsWith(QByteArray('/' + QByteArray::number(i))))
                return false;
        }
        return true;
    }

private:
    static QByteArray field(const QByteArray &head, const QByteArray &name)
    {
        // The leading line end ties the name to the start of a line, so the same text inside
        // another header's name does not match. The status line comes first, so the first header
        // has a line end before it too. The match is case-sensitive.
        const QByteArray key = "\r\n" + name + ": ";
        const qsizetype start = head.indexOf(key);
        if (start < 0)
            return {};
        const qsizetype valueStart = start + key.size();
        return head.sliced(valueStart, head.indexOf("\r\n", valueStart) - valueStart);
    }

    QTcpSocket &_socket;
    QByteArray _bytes;
};

class HttpServerLimitsTest : public ::testing::Test
{
protected:
    static HttpServer::Limits baseLimits()
    {
        HttpServer::Limits l;
        l.maxHeaderBytes = 1024;
        l.maxBodyBytes = 2048;
        // Both times are long, so a connection does not time out in the middle of a test unless
        // the test lowers them.
        l.readTimeout = 30s;
        l.idleTimeout = 60s;
        return l;
    }

    void start(HttpServer::Limits limits)
    {
        server = std::make_unique<HttpServer>(
            [this](HttpRequest r) { return handler.handle(std::move(r)); }, limits);
        ASSERT_TRUE(server->listen());
    }

    std::unique_ptr<QTcpSocket> connectRaw()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        // The kernel can complete the connection before the server has taken it in. A test that
        // depends on the server's count must therefore wait for `openConnections`.
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // Numbers the paths from 0 in the way `inOrder` expects: prefix "/" and count 3 give "/0",
    // "/1" and "/2".
    static QByteArray pipelined(const QByteArray &prefix, int count)
    {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += "GET " + prefix + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        return out;
    }

    /// A new connection gets its request answered.
    void expectANormalRequestAnswered()
    {
        auto socket = connectRaw();
        // Asks the server to close, since `readToClose` below would otherwise wait for an end that
        // a kept-alive connection does not reach.
        socket->write("GET /0 HTTP/1.1\r\nConnection: close\r\n\r\n");
        ReplyReader reader(*socket);
        ASSERT_TRUE(reader.readToClose());
        EXPECT_TRUE(reader.inOrder(1));
    }

    /// Pipelines `count` requests for 32 KiB replies, 64 MiB in all: more than the kernel
    /// buffers on both sides hold, so what is left lies with the server.
    std::unique_ptr<QTcpSocket> sendWithoutReading(int count)
    {
        handler.bigBody = 32 * 1024;
        auto socket = std::make_unique<QTcpSocket>();
        // Without a bound Qt would read the replies into the client on its own.
        socket->setReadBufferSize(64 * 1024);
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        EXPECT_TRUE(socket->waitForConnected(5000));
        socket->write(pipelined("/big/", count));
        return socket;
    }

    // Declared before `server` and so destroyed after it, because the server's callback uses it.
    QuickHandler handler;
    std::unique_ptr<HttpServer> server;
};

TEST_F(HttpServerLimitsTest, APipelinedBurstIsAnsweredInOrderWithoutDeepeningTheStack)
{
    start(baseLimits());
    for (const int count : {20'000, 100'000}) {
        SCOPED_TRACE(count);
        auto socket = connectRaw();
        socket->write(pipelined("/", count));
        ReplyReader reader(*socket);
        // Also ends on a malformed reply or a lost connection, so that such a failure shows at
        // once and not after 300 seconds.
        ASSERT_TRUE(waitUntil(
            [&] {
                reader.take();
                return int(reader.replies.size()) >= count || reader.malformed
                    || socket->state() != QAbstractSocket::ConnectedState;
            },
            300s));
        EXPECT_TRUE(reader.inOrder(count)) << reader.replies.size() << " replies";
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
        // A second connection shows that the server still serves others after the burst, while the
        // first stays open.
        expectANormalRequestAnswered();
    }
}

TEST_F(HttpServerLimitsTest, AClientThatDoesNotReadIsNotReadEither)
{
    HttpServer::Limits limits = baseLimits();
    limits.maxPendingReplyBytes = 64 * 1024;
    start(limits);
    // The limit may be passed by the reply being added when it is reached, so the bound leaves
    // room for one 32 KiB body and its head, and for two requests of the largest size. That makes
    // 65,536 + 32,768 + 1,024 + 6,144 = 105,472 bytes.
    const qsizetype bound = limits.maxPendingReplyBytes + 32 * 1024 + 1024
        + 2 * (limits.maxHeaderBytes + limits.maxBodyBytes);
    const int count = 2000;
    auto socket = sendWithoutReading(count);

    qsizetype mostHeld = 0;
    // The amount held rises and falls, so the highest value seen is what gets compared with the
    // bound.
    const auto sample = [&] { mostHeld = std::max(mostHeld, server->bufferedBytes()); };
    // The limit has to be passed first, or the checks below would say nothing about what the
    // server does there.
    ASSERT_TRUE(waitUntil(
        [&] {
            sample();
            return server->bufferedBytes() > limits.maxPendingReplyBytes;
        },
        60s));
    // Gives a server that went on reading the time to show it, in `answered` or in a second
    // sample.
    settle(50);
    sample();
    EXPECT_LT(handler.answered, count) << "the server read on while its replies piled up";
    EXPECT_LE(mostHeld, bound);

    ReplyReader reader(*socket);
    // Now the client reads. All 2000 replies must still come in order, so the requests held back
    // are picked up again and not lost, and the bound has to hold while they drain.
    ASSERT_TRUE(waitUntil(
        [&] {
            sample();
            reader.take();
            return int(reader.replies.size()) >= count || reader.malformed;
        },
        300s));
    EXPECT_TRUE(reader.inOrder(count)) << reader.replies.size() << " replies";
    EXPECT_LE(mostHeld, bound);
}

TEST_F(HttpServerLimitsTest, AClientThatLeavesItsRepliesUnreadIsDroppedAfterTheIdleLimit)
{
    HttpServer::Limits limits = baseLimits();
    limits.maxPendingReplyBytes = 64 * 1024;
    limits.idleTimeout = 300ms;
    start(limits);
    auto socket = sendWithoutReading(2000);
    // Waits until the server has counted the connection; otherwise the wait for 0 below could
    // succeed before it was even accepted.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 0; }, 60s));
    // Dropping the connection must also give back the bytes of its unsent replies.
    EXPECT_EQ(server->bufferedBytes(), 0);
    expectANormalRequestAnswered();
}

TEST_F(HttpServerLimitsTest, AConnectionBeyondTheCapIsRefused)
{
    HttpServer::Limits limits = baseLimits();
    limits.maxConnections = 3;
    start(limits);
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < limits.maxConnections; ++i)
        open.push_back(connectRaw());
    // All three places must be taken before the extra client connects, or that client could get
    // one of them.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == limits.maxConnections; }));

    auto extra = connectRaw();
    ReplyReader refused(*extra);
    ASSERT_TRUE(refused.readToClose());
    // The refusal is written before the client sends anything, so nothing resets it.
    ASSERT_EQ(refused.replies.size(), 1u);
    EXPECT_EQ(refused.replies[0].status, 503);
    EXPECT_TRUE(refused.replies[0].closes);
    // The refused connection must not count as open, nor push out one of the three.
    EXPECT_EQ(server->openConnections(), limits.maxConnections);

    open.front()->write("GET /0 HTTP/1.1\r\n\r\n");
    ReplyReader kept(*open.front());
    ASSERT_TRUE(waitUntil([&] {
        kept.take();
        return !kept.replies.empty();
    }));
    EXPECT_TRUE(kept.inOrder(1));

    // Destroys the sockets, including the one `kept` refers to, so `kept` must not be used after
    // this.
    open.clear();
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
    expectANormalRequestAnswered();
}

// What a connection is doing when a new one arrives at the cap of one.
struct HeldConnection
{
    // Becomes part of the test's name, so it must be unique and made up of characters that a test
    // name allows.
    const char *name;
    bool keptAlive; ///< has had a request answered and waits for its next one
    qsizetype sent; ///< then sends this many bytes of its next request, and nothing more
    std::chrono::milliseconds readTimeout;
    // Makes the test wait twice `readTimeout` before the new connection arrives.
    bool heldPastReadLimit;
    bool makesWay; ///< closed to admit the new one; otherwise the new one is refused
};

class HttpServerCapTest : public HttpServerLimitsTest,
                          public ::testing::WithParamInterface<HeldConnection>
{ };

TEST_P(HttpServerCapTest, OnlyAConnectionAtWorkHoldsItsPlace)
{
    const HeldConnection &held = GetParam();
    HttpServer::Limits limits = baseLimits();
    limits.maxConnections = 1;
    limits.readTimeout = held.readTimeout;
    start(limits);
    auto first = connectRaw();
    ReplyReader firstReplies(*first);
    if (held.keptAlive) {
        first->write("GET /0 HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] {
            firstReplies.take();
            return !firstReplies.replies.empty();
        }));
    }
    const QByteArray next = "GET /1 HTTP/1.1\r\n\r\n";
    first->write(next.first(held.sent));
    // Waits until exactly the bytes sent are buffered. The new connection then meets the first one
    // in the intended state, with its earlier request, if any, already used up.
    ASSERT_TRUE(waitUntil(
        [&] { return server->openConnections() == 1 && server->bufferedBytes() == held.sent; }));
    if (held.heldPastReadLimit) {
        QTimer pastTheLimit;
        pastTheLimit.setSingleShot(true);
        // Twice 200 ms, in the one case that uses it. The wait goes through `waitUntil` rather
        // than a plain sleep so that events are still handled and the server's own timer can fire.
        pastTheLimit.start(2 * held.readTimeout);
        ASSERT_TRUE(waitUntil([&] { return !pastTheLimit.isActive(); }));
    }

    auto second = connectRaw();
    // Asks for a close, so the socket ends the same way whether the answer is a 200 or a 503, and
    // one `readToClose` covers both.
    second->write("GET /0 HTTP/1.1\r\nConnection: close\r\n\r\n");
    ReplyReader secondReplies(*second);
    ASSERT_TRUE(secondReplies.readToClose());
    ASSERT_EQ(secondReplies.replies.size(), 1u);
    if (held.makesWay) {
        EXPECT_TRUE(secondReplies.inOrder(1));
        ASSERT_TRUE(firstReplies.readToClose());
        return;
    }
    EXPECT_EQ(secondReplies.replies[0].status, 503);
    // The one at work carries on as if nothing happened.
    first->write(next.sliced(held.sent));
    // A kept-alive connection already has its reply to "/0", so the test waits for the last reply
    // to be "/1" and not just for any reply.
    ASSERT_TRUE(waitUntil([&] {
        firstReplies.take();
        return !firstReplies.replies.empty() && firstReplies.replies.back().path == "/1";
    }));
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
}

// The request for "/1" is 19 bytes long. 17 of them are the whole request line with its line end,
// which lacks just the closing blank line, and 9 stop inside the line at "GET /1 HT". A connection
// makes way if it is idle between requests, or if it was silent beyond its read limit; one that
// has begun a request, or is new and still within the limit, keeps its place.
INSTANTIATE_TEST_SUITE_P(
    Held, HttpServerCapTest,
    ::testing::Values(HeldConnection {"IdleKeepAlive", true, 0, 30s, false, true},
                      HeldConnection {"KeepAliveMidRequest", true, 17, 30s, false, false},
                      HeldConnection {"NewAndSilent", false, 0, 30s, false, false},
                      HeldConnection {"NewMidRequest", false, 9, 30s, false, false},
                      HeldConnection {"NewAndSilentPastTheReadLimit", false, 0, 200ms, true, true}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(HttpServerLimitsTest, IdleKeepAliveConnectionsDoNotLockOutANewClient)
{
    // The server's own limits: a client that holds idle connections by the hundred, and new
    // ones that say nothing, must not keep the counter's own requests out until a time limit
    // frees a place.
    const HttpServer::Limits limits;
    start(limits);
    const auto heldOpen = [&] { EXPECT_LE(server->openConnections(), limits.maxConnections); };

    std::vector<std::unique_ptr<QTcpSocket>> keptAlive;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        auto socket = connectRaw();
        socket->write("GET /" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        ReplyReader reader(*socket);
        ASSERT_TRUE(waitUntil([&] {
            reader.take();
            return !reader.replies.empty() || reader.malformed;
        }));
        ASSERT_EQ(reader.replies.size(), 1u);
        ASSERT_EQ(reader.replies[0].status, 200);
        EXPECT_FALSE(reader.replies[0].closes);
        keptAlive.push_back(std::move(socket));
        heldOpen();
    }
    // Counts the kept-alive sockets the server has closed. It reads from each one first, so that
    // leftover data does not stand in the way of noticing the close.
    const auto closedByServer = [&] {
        return int(std::count_if(keptAlive.begin(), keptAlive.end(), [](const auto &socket) {
            socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        }));
    };
    // With a cap of 200, for example, 100 of the 300 have had to go by now.
    ASSERT_TRUE(waitUntil([&] { return closedByServer() == 300 - limits.maxConnections; }));

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        // Connects them one at a time and waits for the effect of each, so that the order of
        // closing is certain.
        silent.push_back(connectRaw());
        // Each is admitted in place of the longest-idle kept-alive one.
        ASSERT_TRUE(
            waitUntil([&] { return closedByServer() == 300 - limits.maxConnections + i + 1; }));
        heldOpen();
    }

    QElapsedTimer answeredIn;
    answeredIn.start();
    auto socket = connectRaw();
    socket->write("GET /0 HTTP/1.1\r\nConnection: close\r\n\r\n");
    ReplyReader reader(*socket);
    ASSERT_TRUE(reader.readToClose());
    const qint64 elapsed = answeredIn.elapsed();
    EXPECT_TRUE(reader.inOrder(1));
    std::cout << "A new request beside 300 idle and 100 silent connections: answered in " << elapsed
              << " ms\n";
    // Far below the read and idle limits, the soonest a place would otherwise come free.
    EXPECT_LT(elapsed, limits.readTimeout.count() / 10);

    heldOpen();
    EXPECT_EQ(server->bufferedBytes(), 0);
    // The longest idle went first; the silent ones are still within their read limit.
    const int closed = closedByServer();
    // 300 idle, 100 silent and one last client make 401 connections, of which the cap's number
    // could stay. With a cap of 200 that closes 201, all of them idle ones. These sums need a cap
    // from 101 to 300.
    EXPECT_EQ(closed, 400 + 1 - limits.maxConnections);
    // The sockets were answered in the order of their index, so the longest idle are those with
    // the lowest index, and the closed ones must form an unbroken run from 0.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(keptAlive[i]->state() == QAbstractSocket::UnconnectedState, i < closed) << i;
    }
    for (const auto &s : silent)
        EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState);
}

TEST_F(HttpServerLimitsTest, TheConnectionThatBringsBytesPastTheTotalCapIsRefused)
{
    // Each client holds an almost complete body, as a slow or hostile one would until its
    // read limit.
    HttpServer::Limits limits = baseLimits();
    // A client sends a head of 42 bytes and 2000 of body, 2042 in all. Two make 4084 and fit into
    // 5120; a third would make 6126 and is refused, and so are the two after it, since the first
    // two keep their bytes.
    limits.maxBufferedBytes = 5 * 1024;
    start(limits);
    const QByteArray head = "POST /0 HTTP/1.1\r\nContent-Length: 2048\r\n\r\n";
    const QByteArray almost(2000, 'a');

    std::vector<std::unique_ptr<QTcpSocket>> held;
    int refusals = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto socket = connectRaw();
        const qsizetype before = server->bufferedBytes();
        socket->write(head + almost);
        // Either outcome ends the wait: the server holds all the new bytes, or it has closed the
        // connection that brought them.
        ASSERT_TRUE(waitUntil([&] {
            return server->bufferedBytes() >= before + head.size() + almost.size()
                || socket->state() == QAbstractSocket::UnconnectedState;
        }));
        EXPECT_LE(server->bufferedBytes(), limits.maxBufferedBytes);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            held.push_back(std::move(socket));
            continue;
        }
        ++refusals;
        ReplyReader refused(*socket);
        refused.take();
        // A reply lost to the peer's reset is still a refusal; one that arrived is a 503.
        if (!refused.replies.empty()) {
            EXPECT_EQ(refused.replies[0].status, 503);
        }
    }
    EXPECT_EQ(held.size(), 2u);
    EXPECT_EQ(refusals, 3);

    for (auto &socket : held) {
        // The 48 bytes complete the declared 2048. The total stays within the cap, so the refusals
        // did no harm to the clients already being served.
        socket->write(QByteArray(48, 'a'));
        ReplyReader reader(*socket);
        ASSERT_TRUE(waitUntil([&] {
            reader.take();
            return !reader.replies.empty();
        }));
        EXPECT_TRUE(reader.inOrder(1));
    }
    held.clear();
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
    // The refused and the finished connections must both have given their bytes back, or the count
    // would creep up to the cap and shut out later clients.
    EXPECT_EQ(server->bufferedBytes(), 0);
    expectANormalRequestAnswered();
}

} // namespace
} // namespace parvelo::http_server_limits_test
