/*
 * Runs a real HttpServer on loopback, first against raw QTcpSocket bytes, then against
 * NetworkHttpClient. The fixture starts a server whose handler is an Echo, which records a request
 * and sends its body back. With holdRequests set, Echo parks the handler on a Gate, so a test can
 * close, flood or destroy the server while a reply is pending, then open the gate. A test sets
 * holdRequests before it sends, and waits for the request to show up in received before it acts.
 * Progress comes from waitUntil, which polls a condition that usually also drains the socket.
 */
#include "platform/http/http_server.h"
#include "platform/http/network_http_client.h"

#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/qt_printers.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace parvelo::http_server_test {
namespace {

using test::waitUntil;

/// Lets a test hold a handler until it says so.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Stays true once set, so a gate can be opened only once per fixture; later requests pass
    // straight through.
    bool isOpen = false;
    void open()
    {
        // The flag goes up before the signal, so a handler that checks it afterwards never waits
        // for a signal that has already fired.
        isOpen = true;
        emit opened();
    }
Q_SIGNALS:
    void opened();
};

class Echo
{
public:
    // Requests in the order the handler was entered, including those still parked or about to
    // fail.
    QList<HttpRequest> received;
    Gate gate;
    bool holdRequests = false;
    // Number of handlers suspended at the gate right now. TearDown waits for it to fall to 0.
    int held = 0;

    // The request is taken by value because the coroutine may suspend: its frame then owns the
    // data while the caller's copy is gone. The frame also refers to this Echo, which therefore
    // has to outlive each parked call.
    QCoro::Task<HttpResponse> handle(HttpRequest request)
    {
        // Recorded before any wait, so a test that sees received.size() == 1 knows the handler has
        // started. There is no suspension between here and the gate, so with holdRequests set it
        // is also parked by then.
        received.append(request);
        if (holdRequests && !gate.isOpen) {
            ++held;
            co_await qCoro(&gate, &Gate::opened);
            --held;
        }
        // The prefix "/status/" is 8 characters long, so "/status/404" leaves "404" and the reply
        // has status 404. Text that is not a number would give 0.
        if (request.path().startsWith("/status/"))
            co_return HttpResponse::json(request.path().mid(8).toInt(), R"({"error":"no"})");
        if (request.path() == "/throw")
            throw std::runtime_error("handler failed");
        // The body goes back unchanged, so a test can tell that a reply is complete by looking for
        // its own body at the end of the bytes.
        HttpResponse response = HttpResponse::json(200, request.body);
        response.headers.emplaceBack("X-Path", request.path());
        co_return response;
    }
};

class HttpServerTest : public ::testing::Test
{
protected:
    // Small limits make the refusals cheap to trigger: 2000 header bytes exceed 1024, and a
    // declared 4096 exceeds 2048. The 150 ms read limit ends unfinished requests quickly, while
    // the 10 s idle limit leaves quiet connections open for the length of a normal test.
    HttpServer::Limits limits()
    {
        HttpServer::Limits l;
        l.maxHeaderBytes = 1024;
        l.maxBodyBytes = 2048;
        l.readTimeout = 150ms;
        l.idleTimeout = 10s;
        return l;
    }

    void SetUp() override
    {
        // The lambda only forwards to echo and captures the fixture, so it is the Echo object, not
        // the lambda, that a suspended handler depends on.
        server = std::make_unique<HttpServer>(
            [this](HttpRequest r) { return echo.handle(std::move(r)); }, limits());
        ASSERT_TRUE(server->listen());
    }

    void TearDown() override
    {
        // A handler still parked holds a reference to echo. Opening the gate and waiting for held
        // to reach 0 lets it run past the wait before the fixture's members are destroyed. Tests
        // that already opened the gate lose nothing by a second call.
        echo.gate.open();
        EXPECT_TRUE(waitUntil([&] { return echo.held == 0; }));
    }

    std::unique_ptr<QTcpSocket> connectRaw()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        // ASSERT_TRUE cannot be used here, since it returns void from a function that has to
        // return the socket. A failed connection is reported and the test carries on.
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // Waits for the peer to close and throws away whatever arrives meanwhile. Use it only where
    // the content of the reply does not matter.
    static bool waitClosed(QTcpSocket &socket)
    {
        return waitUntil([&] {
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    }

    // Declared before server, so it is destroyed after it and the handler's target exists for as
    // long as the server does.
    Echo echo;
    std::unique_ptr<HttpServer> server;
};

TEST_F(HttpServerTest, ListensOnLoopbackOnly)
{
    EXPECT_EQ(server->baseUrl().host(), QStringLiteral("127.0.0.1"));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    EXPECT_TRUE(socket.waitForConnected(5000));
    EXPECT_EQ(socket.peerAddress(), QHostAddress(QHostAddress::LocalHost));
}

struct RefusedRequest
{
    // Becomes part of the generated test name, so it has to be unique and made of letters, digits
    // or underscores.
    const char *name;
    QByteArray request;
    // A prefix of the reply, not the full line. It ends with the space after the code, so the
    // reason phrase is left open.
    QByteArray statusLine;
};

class HttpServerRefusal : public HttpServerTest,
                          public ::testing::WithParamInterface<RefusedRequest>
{ };

// Sends the bytes in one write and collects the answer until the server disconnects. A refusal has
// to carry the expected status, announce the close and never reach the handler, which the empty
// received list shows.
TEST_P(HttpServerRefusal, AnswersWithTheStatusAndCloses)
{
    auto socket = connectRaw();
    socket->write(GetParam().request);
    QByteArray bytes;
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return socket->state() == QAbstractSocket::UnconnectedState;
    }));
    // A disconnected socket still hands out bytes it had buffered, so this read takes any that
    // remain.
    bytes += socket->readAll();
    EXPECT_TRUE(bytes.startsWith(GetParam().statusLine)) << bytes.constData();
    EXPECT_TRUE(bytes.contains("Connection: close\r\n"));
    EXPECT_TRUE(echo.received.isEmpty());
}

// Some rows differ only in when the refusal can happen. HeaderNeverEndsPastLimit has no blank
// line, so the count of bytes received has to trigger the 431. BodyTooLarge sends no body: the
// declared 4096 against 2048 is enough. TwoDifferentLengths sends three bytes, so one of its
// lengths would fit, yet the conflict is refused. The two Incomplete rows contain nothing wrong so
// far and end only when the 150 ms read limit runs out, hence 408.
INSTANTIATE_TEST_SUITE_P(
    Limits, HttpServerRefusal,
    ::testing::Values(
        RefusedRequest {"HeaderTooLarge",
                        "POST / HTTP/1.1\r\nX-Big: " + QByteArray(2000, 'a') + "\r\n\r\n",
                        "HTTP/1.1 431 "},
        RefusedRequest {"HeaderNeverEndsPastLimit",
                        "POST / HTTP/1.1\r\nX-Big: " + QByteArray(2000, 'a'), "HTTP/1.1 431 "},
        RefusedRequest {"BodyTooLarge", "POST / HTTP/1.1\r\nContent-Length: 4096\r\n\r\n",
                        "HTTP/1.1 413 "},
        RefusedRequest {"ChunkedUpload",
                        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                        "HTTP/1.1 501 "},
        RefusedRequest {"TwoDifferentLengths",
                        "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
                        "HTTP/1.1 400 "},
        RefusedRequest {"SignedLength", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                        "HTTP/1.1 400 "},
        RefusedRequest {"FoldedHeader", "POST / HTTP/1.1\r\nX-A: 1\r\n  folded\r\n\r\n",
                        "HTTP/1.1 400 "},
        RefusedRequest {"SpaceBeforeColon", "POST / HTTP/1.1\r\nContent-Length : 0\r\n\r\n",
                        "HTTP/1.1 400 "},
        RefusedRequest {"BadRequestLine", "POST\r\n\r\n", "HTTP/1.1 400 "},
        RefusedRequest {"BareLineFeeds", "POST / HTTP/1.1\nHost: x\n\n\r\n\r\n", "HTTP/1.1 400 "},
        RefusedRequest {"UnknownVersion", "POST / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 "},
        RefusedRequest {"HeaderIncompleteAfterReadLimit", "POST / HTTP/1.1\r\nHost: x\r\n",
                        "HTTP/1.1 408 "},
        RefusedRequest {"BodyIncompleteAfterReadLimit",
                        "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "HTTP/1.1 408 "}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(HttpServerTest, SlowDripIsCutOffByTheReadLimit)
{
    // Bytes that keep arriving do not extend the limit: it runs from the first byte.
    auto socket = connectRaw();
    QByteArray bytes;
    int sent = 0;
    // This is 17 + 8 + 500 = 525 bytes, under the 1024 header limit, so a 431 cannot end the test
    // first. At one byte per 10 ms it would need over 5 s, far beyond the 150 ms read limit.
    const QByteArray request = "POST / HTTP/1.1\r\nX-Slow: " + QByteArray(500, 'a');
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, socket.get(), [&] {
        // The drip stops at the first sign of an answer or a disconnect. bytes is filled by the
        // wait loop below, which runs in turn with this timer.
        if (sent < request.size() && bytes.isEmpty()
            && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(request.mid(sent++, 1));
    });
    drip.start(10);
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return socket->state() == QAbstractSocket::UnconnectedState;
    }));
    // Bytes left unsent prove that the server ended the exchange, not that the drip ran dry.
    EXPECT_LT(sent, request.size());
    // A byte sent after the server closed makes the peer reset the connection, which may
    // discard the 408 before it is read; when it arrived it must be the 408.
    if (!bytes.isEmpty()) {
        EXPECT_TRUE(bytes.startsWith("HTTP/1.1 408 ")) << bytes.constData();
    }
}

TEST_F(HttpServerTest, KeepsTheConnectionAliveAndAnswersPipelinedRequestsInOrder)
{
    auto socket = connectRaw();
    // Both requests go out in one write, so the second is already waiting when the first is
    // answered.
    socket->write("POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n{1}"
                  "POST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\n{2}");
    QByteArray bytes;
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return bytes.endsWith("{2}");
    }));
    const qsizetype first = bytes.indexOf("X-Path: /a");
    const qsizetype second = bytes.indexOf("X-Path: /b");
    // indexOf gives -1 when nothing is found. Without this check a missing first reply would still
    // satisfy the comparison below.
    ASSERT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(bytes.count("Connection: keep-alive\r\n"), 2);

    // A third request, sent after the first two replies, shows that the connection is still usable
    // and not merely open.
    socket->write("POST /c HTTP/1.1\r\nContent-Length: 3\r\n\r\n{3}");
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return bytes.endsWith("{3}");
    }));
    EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(echo.received.size(), 3);
}

TEST_F(HttpServerTest, AnswersExpectContinueBeforeTheBodyIsSent)
{
    auto socket = connectRaw();
    // Only the header is sent. The body follows once the interim answer has arrived, as a client
    // that sends Expect would do.
    socket->write("POST /e HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    QByteArray bytes;
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return bytes.endsWith("\r\n\r\n");
    }));
    // Equality, not a prefix match: nothing of the final reply may be sent before the body has
    // arrived.
    EXPECT_EQ(bytes, "HTTP/1.1 100 Continue\r\n\r\n");
    socket->write("{}");
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return bytes.endsWith("{}");
    }));
    // bytes still holds the interim answer, so a count of 1 means it was not repeated when the
    // body came.
    EXPECT_EQ(bytes.count("HTTP/1.1 100 Continue"), 1);
    EXPECT_TRUE(bytes.contains("HTTP/1.1 200 OK"));
}

TEST_F(HttpServerTest, ClosesAfterTheReplyWhenTheClientAsksOrSpeaksHttp10)
{
    // The first request asks for the close in a header. The second has no such header and relies
    // on HTTP/1.0 closing by default; its reply still starts with HTTP/1.1.
    for (const QByteArray &request :
         {QByteArray("POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}"),
          QByteArray("POST / HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}")}) {
        SCOPED_TRACE(request.constData());
        auto socket = connectRaw();
        socket->write(request);
        QByteArray bytes;
        ASSERT_TRUE(waitUntil([&] {
            bytes += socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        }));
        bytes += socket->readAll();
        EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(bytes.endsWith("\r\n\r\n{}"));
    }
}

TEST_F(HttpServerTest, AHandlerThatThrowsGivesA500AndTheConnectionStaysUsable)
{
    auto socket = connectRaw();
    // The second request is sent along with the failing one, so its 200 can only come if the
    // exception left the connection and the bytes behind it intact.
    socket->write("POST /throw HTTP/1.1\r\nContent-Length: 0\r\n\r\n"
                  "POST /ok HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    QByteArray bytes;
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return bytes.endsWith("{}");
    }));
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 500 "));
    EXPECT_TRUE(bytes.contains("HTTP/1.1 200 OK"));
}

TEST_F(HttpServerTest, CloseShutsIdleConnectionsAndFinishesTheRequestUnderWay)
{
    echo.holdRequests = true;
    auto idle = connectRaw();
    auto busy = connectRaw();
    busy->write("POST /held HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(waitUntil([&] { return echo.received.size() == 1; }));
    // connectRaw returns once the system has completed the connection, which can be before the
    // server has accepted it. Seeing 2 here makes sure the idle one is known to the server before
    // close() is called.
    ASSERT_EQ(server->openConnections(), 2);

    server->close();
    EXPECT_FALSE(server->isListening());
    ASSERT_TRUE(waitClosed(*idle));
    // The idle connection is gone while the one with a parked handler is still up: close() does
    // not cut off a request under way.
    EXPECT_EQ(busy->state(), QAbstractSocket::ConnectedState);

    echo.gate.open();
    QByteArray bytes;
    ASSERT_TRUE(waitUntil([&] {
        bytes += busy->readAll();
        return busy->state() == QAbstractSocket::UnconnectedState;
    }));
    bytes += busy->readAll();
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200 OK\r\n"));
    // The client did not ask for this; the server announces the close because it is shutting down.
    EXPECT_TRUE(bytes.contains("Connection: close\r\n"));
    // The client may see the disconnect before the server has dropped its own record, so the count
    // is polled.
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
}

TEST_F(HttpServerTest, FloodingWhileARequestIsAnsweredClosesAfterTheReply)
{
    echo.holdRequests = true;
    auto socket = connectRaw();
    socket->write("POST /held HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(waitUntil([&] { return echo.received.size() == 1; }));
    // 4000 bytes are more than the header and body limits together (1024 + 2048 = 3072), and they
    // arrive while the first handler is still parked.
    socket->write(QByteArray(4000, 'x'));
    socket->flush();
    // Zero here means the bytes were handed to the system, not that the server has read them,
    // which is why the extra turns below are needed.
    ASSERT_TRUE(waitUntil([&] { return socket->bytesToWrite() == 0; }));
    int spins = 0; // a few turns of the loop let the server read what loopback delivered
    // The condition is false five times and true on the sixth call, so it serves as a short pause
    // and its result is not checked.
    waitUntil([&] { return ++spins > 5; });
    echo.gate.open();
    QByteArray bytes;
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        return socket->state() == QAbstractSocket::UnconnectedState;
    }));
    bytes += socket->readAll();
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(bytes.contains("Connection: close\r\n"));
    EXPECT_EQ(bytes.count("HTTP/1.1 "), 1) << "the flood is dropped, not parsed";
    EXPECT_EQ(echo.received.size(), 1);
}

TEST_F(HttpServerTest, AHandlerSlowerThanTheIdleLimitStillAnswers)
{
    // The idle limit is for a client that sends nothing, not for a reply that takes its time.
    HttpServer::Limits slow = limits();
    slow.idleTimeout = 300ms;
    // Replaces the fixture's server. The port may differ, so connectRaw has to come after
    // listen().
    server = std::make_unique<HttpServer>(
        [this](HttpRequest r) { return echo.handle(std::move(r)); }, slow);
    ASSERT_TRUE(server->listen());
    echo.holdRequests = true;
    auto socket = connectRaw();
    socket->write("POST /held HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(waitUntil([&] { return echo.received.size() == 1; }));
    // Opens the gate after 900 ms, three times the idle limit, so an idle timer that ran during
    // the handler would have closed the connection long before.
    QTimer::singleShot(3 * slow.idleTimeout, &echo.gate, [this] { echo.gate.open(); });
    QByteArray bytes;
    ASSERT_TRUE(waitUntil([&] {
        bytes += socket->readAll();
        // Also stops on a disconnect, so a wrongly closed connection fails at once and prints what
        // was received.
        return bytes.endsWith("{}") || socket->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200 OK\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("Connection: keep-alive\r\n"));
}

TEST_F(HttpServerTest, DestroyingTheServerWithARequestUnderWayIsSafe)
{
    echo.holdRequests = true;
    auto socket = connectRaw();
    socket->write("POST /held HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(waitUntil([&] { return echo.received.size() == 1; }));
    // The handler is parked at this point, so the server goes away with a reply still owed. The
    // client should see its connection close, not hang.
    server.reset();
    echo.gate.open(); // the handler finishes after its connection is gone
    EXPECT_TRUE(waitClosed(*socket));
}

// --- the client against the server -------------------------------------------------------

class HttpClientTest : public HttpServerTest
{
protected:
    // Needs a live server, and a path that starts with a slash, since a QUrl with a host is
    // invalid otherwise.
    QUrl url(const QString &path) const
    {
        QUrl u = server->baseUrl();
        u.setPath(path);
        return u;
    }
    // Has to stay above client, which keeps its address: members are built in this order and
    // destroyed in reverse.
    ManualClock clock;
    NetworkHttpClient client {&clock};
};

TEST_F(HttpClientTest, PostsJsonWithHeadersAndReadsTheReply)
{
    // 7.0 and the Hindi text would show any re-encoding on the way, because the reply is compared
    // byte for byte.
    const QByteArray body = R"({"n":7.0,"text":"नमस्ते"})";
    const HttpResult result = test::runTask(
        client.postJson(url(QStringLiteral("/echo")), {{"Authorization", "Bearer abc"}}, body, 5s));
    ASSERT_EQ(result.outcome, HttpResult::Outcome::Reply) << result.failure.toStdString();
    EXPECT_EQ(result.reply.status, 200);
    EXPECT_EQ(result.reply.body, body);
    EXPECT_EQ(result.reply.header("content-type"), "application/json; charset=utf-8");
    // Echo sets "X-Path"; the lookup spells it differently, so header names have to match without
    // regard to case.
    EXPECT_EQ(result.reply.header("X-PATH"), "/echo");
    ASSERT_EQ(echo.received.size(), 1);
    // The test passes only Authorization, so this header was added by the client itself.
    EXPECT_EQ(echo.received[0].header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(echo.received[0].header("authorization"), "Bearer abc");
    EXPECT_EQ(echo.received[0].method, "POST");
}

TEST_F(HttpClientTest, GetsWithHeadersAndReadsTheReply)
{
    const HttpResult result
        = test::runTask(client.get(url(QStringLiteral("/picture")), {{"Accept", "image/*"}}, 5s));
    ASSERT_EQ(result.outcome, HttpResult::Outcome::Reply) << result.failure.toStdString();
    EXPECT_EQ(result.reply.status, 200);
    EXPECT_EQ(result.reply.header("X-PATH"), "/picture");
    ASSERT_EQ(echo.received.size(), 1);
    EXPECT_EQ(echo.received[0].method, "GET");
    EXPECT_EQ(echo.received[0].header("accept"), "image/*");
}

TEST_F(HttpClientTest, AnErrorStatusIsAReplyNotATransportFailure)
{
    // The status travels in the path, so Echo answers "/status/429" with 429. Each one has to come
    // back as a Reply with its body, leaving the caller to judge the code.
    for (const int status : {400, 401, 403, 404, 409, 429, 500, 503}) {
        SCOPED_TRACE(status);
        const HttpResult result = test::runTask(
            client.postJson(url(QStringLiteral("/status/%1").arg(status)), {}, "{}", 5s));
        ASSERT_EQ(result.outcome, HttpResult::Outcome::Reply) << result.failure.toStdString();
        EXPECT_EQ(result.reply.status, status);
        EXPECT_EQ(result.reply.body, R"({"error":"no"})");
    }
}

TEST_F(HttpClientTest, ReusesTheConnectionBetweenRequests)
{
    for (int i = 0; i < 3; ++i) {
        const HttpResult result
            = test::runTask(client.postJson(url(QStringLiteral("/x")), {}, "{}", 5s));
        ASSERT_TRUE(result.isReply());
    }
    // Three requests in sequence, but one connection on the server: opening a new one each time
    // would leave more than one here.
    EXPECT_EQ(server->openConnections(), 1);
}

TEST_F(HttpClientTest, TheTimeLimitAbortsTheRequest)
{
    echo.holdRequests = true;
    // The probe holds the running task without blocking, so the test can move the clock while the
    // request is pending.
    TaskProbe probe(client.postJson(url(QStringLiteral("/held")), {}, "{}", 40s));
    // The clock may move only once the request has reached the handler; otherwise the limit would
    // not be tested against a request under way.
    ASSERT_TRUE(waitUntil([&] { return echo.received.size() == 1; }));
    // One millisecond short of the 40 s limit the task must still be pending; the next millisecond
    // ends it. The test moves the clock by hand, so no real 40 s pass.
    clock.advance(39'999ms);
    flushDeferredDeletes();
    EXPECT_FALSE(probe.done());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_EQ(probe.result().outcome, HttpResult::Outcome::TimedOut);
}

TEST_F(HttpClientTest, RefusedConnectionIsATransportFailure)
{
    // Taken before the reset, because url() reads the address from the server. Afterwards nothing
    // listens on that port.
    const QUrl target = url(QStringLiteral("/x"));
    server.reset();
    const HttpResult result = test::runTask(client.postJson(target, {}, "{}", 5s));
    EXPECT_EQ(result.outcome, HttpResult::Outcome::TransportFailure);
}

TEST_F(HttpClientTest, AReplyCutShortIsATransportFailure)
{
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw] {
        QTcpSocket *socket = raw.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Promises 100 bytes but sends 8. disconnectFromHost lets pending bytes go out before
            // it closes, so the client sees a valid header and a short body, and must not pass
            // that off as a reply.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":");
            socket->disconnectFromHost();
        });
    });
    QUrl target;
    target.setScheme(QStringLiteral("http"));
    target.setHost(QStringLiteral("127.0.0.1"));
    target.setPort(raw.serverPort());
    const HttpResult result = test::runTask(client.postJson(target, {}, "{}", 5s));
    EXPECT_EQ(result.outcome, HttpResult::Outcome::TransportFailure);
}

} // namespace
} // namespace parvelo::http_server_test

#include "http_server_test.moc"
