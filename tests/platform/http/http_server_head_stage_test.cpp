/*
 * Sends raw requests to an `HttpServer` that has a handler for the request head, and checks what
 * happens between the head and the body. That handler either answers at once or lets the body be
 * read, possibly under a lower limit, after which the body handler echoes it. The fixture records
 * what both handlers saw in `heads`, `bodies` and `sent`, so a test can also show that a handler
 * did not run. The last two tests need no server: they pass bytes straight to `readHttpRequest` to
 * check how chunked framing is parsed.
 */
#include "platform/http/http_request_reader.h"
#include "platform/http/http_server.h"

#include "support/async/wait_until.h"
#include "support/raw_http_connection.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace parvelo::http_server_head_stage_test {
namespace {

using test::RawHttpConnection;
using test::waitUntil;

/// A server whose head handler refuses "/refused" and lets everything else read its body; the
/// body handler echoes what it got.
class HttpServerHeadStageTest : public ::testing::Test
{
protected:
    void start() { start(withHeadStage()); }
    void start(HttpServer::Options options)
    {
        // The limits are small so that short requests can reach them: 2048 body bytes fit and 2049
        // do not. The read limit of 300 ms keeps the tests of stalled bodies quick, and the idle
        // limit is far longer so that it does not end those connections first.
        HttpServer::Limits limits;
        limits.maxHeaderBytes = 1024;
        limits.maxBodyBytes = 2048;
        limits.readTimeout = 300ms;
        limits.idleTimeout = 10s;
        server = std::make_unique<HttpServer>(
            [this](HttpRequest request) { return echo(this, std::move(request)); }, limits,
            std::move(options));
        ASSERT_TRUE(server->listen());
    }

    HttpServer::Options withHeadStage()
    {
        HttpServer::Options options;
        // It captures the fixture, whose `heads` it fills, so the fixture must outlive the server.
        options.headHandler = [this](const HttpRequest &head) {
            heads.append(head);
            if (head.path() == "/refused") {
                HttpResponse response;
                response.status = 403;
                response.headers.emplaceBack("X-Stage", "head");
                return HttpHeadDecision::answerNow(response);
            }
            // These headers appear on a refusal made while the body is read, not on the echoed
            // 200.
            HttpHeadDecision decision = HttpHeadDecision::readBody({{"X-Stage", "body"}});
            // For this path, 16 takes the place of the server's 2048.
            if (head.path() == "/small")
                decision.maxBodyBytes = 16;
            return decision;
        };
        // Each of these settings departs from what the server does with default options, where the
        // tests below get 501 for a chunked body, 408 for a slow one and no X-Refused header.
        options.acceptChunkedBodies = true;
        options.slowRequestStatus = 400;
        options.refusalHeaders = HttpHeaders {{"X-Refused", "yes"}};
        return options;
    }

    // The request is taken by value, so it lives in the coroutine's frame as long as the task
    // does. `self` is a plain pointer, and the fixture must outlive both the task and the
    // `afterSent` callback.
    static QCoro::Task<HttpResponse> echo(HttpServerHeadStageTest *self, HttpRequest request)
    {
        self->bodies.append(request.body);
        HttpResponse response = HttpResponse::plainText(200, request.body);
        response.afterSent = [self] { ++self->sent; };
        co_return response;
    }

    static QByteArray post(const QByteArray &path, const QByteArray &extraHeaders,
                           const QByteArray &body)
    {
        // Each extra header must bring its own line end, since the "\r\n" added here is the blank
        // line that closes the head. The length is not worked out from `body`, so a test can
        // declare 100 bytes and send none.
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "\r\n" + body;
    }

    // Splits `body` into chunks of at most `piece` bytes, with sizes in hexadecimal, and adds the
    // closing zero chunk. 17 bytes in pieces of 8 give chunks of 8, 8 and 1. `piece` must be above
    // zero or the loop would not advance, and an empty body gives the closing chunk alone.
    static QByteArray chunked(const QByteArray &body, qsizetype piece)
    {
        QByteArray out;
        for (qsizetype at = 0; at < body.size(); at += piece) {
            const QByteArray part = body.mid(at, piece);
            out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        return out + "0\r\n\r\n";
    }

    QList<HttpRequest> heads;
    QList<QByteArray> bodies;
    int sent = 0;
    // Declared last and so destroyed first, while the lists and the counter its handlers write to
    // still exist.
    std::unique_ptr<HttpServer> server;
};

TEST_F(HttpServerHeadStageTest, AHeadAnswerComesBeforeAnyBodyIsJudgedOrRead)
{
    start();
    // One byte over the server's limit, so a 413 or 400 here would mean that the body was judged
    // before the head handler's answer.
    const QByteArray big(2049, 'x');
    struct Case
    {
        const char *name;
        QByteArray request;
    };
    const Case cases[] = {
        {"over the limit with a Content-Length", post("/refused", "Content-Length: 2049\r\n", big)},
        {"over the limit in chunks",
         post("/refused", "Transfer-Encoding: chunked\r\n", chunked(big, 1000))},
        {"a Content-Length and no body sent", post("/refused", "Content-Length: 100\r\n", "")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpConnection connection(server->port());
        connection.send(c.request);
        const auto reply = connection.nextReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 403);
        EXPECT_EQ(reply->header("x-stage"), "head");
        // The body was not read, so its bytes could be taken for the next request if the
        // connection stayed open.
        EXPECT_EQ(reply->header("connection"), "close");
        EXPECT_TRUE(connection.waitClosed());
    }
    EXPECT_TRUE(bodies.isEmpty());
}

TEST_F(HttpServerHeadStageTest, AHeadAnswerToABodilessRequestKeepsTheConnection)
{
    start();
    RawHttpConnection connection(server->port());
    // Both requests go out in one write. With no body left over from the first, the server can go
    // on to the second on the same connection.
    connection.send("OPTIONS /refused HTTP/1.1\r\nHost: x\r\n\r\n"
                    + post("/ok", "Content-Length: 2\r\n", "hi"));
    const auto first = connection.nextReply();
    const auto second = connection.nextReply();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, 403);
    EXPECT_EQ(first->header("connection"), "keep-alive");
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "hi");
    // The head handler saw both requests, the refused one included.
    ASSERT_EQ(heads.size(), 2);
    EXPECT_TRUE(heads[0].body.isEmpty());
}

TEST_F(HttpServerHeadStageTest, ChunkedBodiesArriveWholeAndFramedRight)
{
    start();
    const QByteArray body(2048, 'b');
    struct Case
    {
        const char *name;
        QByteArray encoded;
        QByteArray expected;
    };
    // 2048 bytes in one chunk take 2060 on the wire: "800" and its line end, the data and its line
    // end, and five bytes for the closing chunk. They are accepted, so the limit counts the
    // decoded body and not the framing. In the last case, "A" is hexadecimal for the ten digits
    // that follow.
    const Case cases[] = {
        {"one chunk at the limit", chunked(body, 4096), body},
        {"single bytes", chunked("hello", 1), "hello"},
        {"upper-case hex with an extension and a trailer",
         "A;name=value\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n", "0123456789"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpConnection connection(server->port());
        // The next request on the same connection shows where the first one ended.
        connection.send(post("/ok", "Transfer-Encoding: chunked\r\n", c.encoded)
                        + post("/ok", "Content-Length: 4\r\n", "next"));
        const auto first = connection.nextReply();
        const auto second = connection.nextReply();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->status, 200);
        EXPECT_EQ(first->body, c.expected);
        EXPECT_EQ(second->body, "next");
    }
}

TEST_F(HttpServerHeadStageTest, BodyRefusalsCarryTheConfiguredAndTheHeadsHeaders)
{
    start();
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    // Four chunks of 512 reach 2048 exactly, and the fifth, of one byte, goes over. The declared
    // 2049 is refused from the head alone with 413. The two bodies that stop midway are answered
    // when the 300 ms have passed, with the configured 400 in place of 408.
    const Case cases[] = {
        {"chunks over the limit",
         post("/ok", "Transfer-Encoding: chunked\r\n", chunked(QByteArray(2049, 'x'), 512)), 400},
        {"a Content-Length over the limit", post("/ok", "Content-Length: 2049\r\n", ""), 413},
        {"a body slower than the read limit", post("/ok", "Content-Length: 10\r\n", "12345"), 400},
        {"a chunked body that stops", post("/ok", "Transfer-Encoding: chunked\r\n", "5\r\nab"),
         400},
        {"a malformed chunk size", post("/ok", "Transfer-Encoding: chunked\r\n", "zz\r\n"), 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpConnection connection(server->port());
        connection.send(c.request);
        const auto reply = connection.nextReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // A refusal carries both sets of headers: those from the server's options and those the
        // head handler gave to `readBody`.
        EXPECT_EQ(reply->header("x-refused"), "yes");
        EXPECT_EQ(reply->header("x-stage"), "body");
        EXPECT_TRUE(reply->body.isEmpty());
    }
    // A refused body must not reach the body handler, not even in part.
    EXPECT_TRUE(bodies.isEmpty());
}

TEST_F(HttpServerHeadStageTest, AHeadsLowerBodyLimitHoldsForThatRequestAlone)
{
    start();
    const QByteArray sixteen(16, 's');
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    // Heads alone where the body is over the limit: the answer must come without it.
    const Case cases[] = {
        {"a lowered limit, a body at it", post("/small", "Content-Length: 16\r\n", sixteen), 200},
        {"a lowered limit, a longer length declared", post("/small", "Content-Length: 17\r\n", ""),
         413},
        {"a lowered limit, 2 MiB declared",
         post("/small", "Content-Length: " + QByteArray::number(2 * 1024 * 1024) + "\r\n", ""),
         413},
        {"a lowered limit, chunks beyond it",
         post("/small", "Transfer-Encoding: chunked\r\n", chunked(QByteArray(17, 'x'), 8)), 400},
        {"the server's limit elsewhere",
         post("/ok", "Content-Length: 2048\r\n", QByteArray(2048, 'o')), 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpConnection connection(server->port());
        connection.send(c.request);
        const auto reply = connection.nextReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // An accepted request gets the body handler's reply, without the header from the head
        // stage.
        EXPECT_EQ(reply->header("x-stage"), c.status == 200 ? "" : "body");
    }
    // Only the two accepted cases got to the body handler. The 2048 bytes for "/ok" show that the
    // limit of 16 did not stay in force for other requests.
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0], sixteen);
}

TEST_F(HttpServerHeadStageTest, WithoutOptionsTheServerAnswersAsBefore)
{
    start(HttpServer::Options());
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"chunked", post("/ok", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n"), 501},
        {"too slow", post("/ok", "Content-Length: 10\r\n", "12345"), 408},
        {"too large", post("/ok", "Content-Length: 2049\r\n", ""), 413},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = test::exchangeRaw(server->port(), c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_FALSE(reply->hasHeader("x-refused"));
        // Without options the body is the status's reason phrase, where the configured server
        // above sends an empty one.
        EXPECT_EQ(reply->body, httpReasonPhrase(c.status));
    }
}

TEST_F(HttpServerHeadStageTest, AfterSentRunsOnceTheReplyIsOut)
{
    start();
    RawHttpConnection connection(server->port());
    connection.send(post("/ok", "Content-Length: 2\r\n", "hi"));
    ASSERT_TRUE(connection.nextReply());
    // The client can have the reply in hand before the server has run the callback, so the count
    // is waited for.
    EXPECT_TRUE(waitUntil([&] { return sent == 1; }));
    // Destroying the server must not run the callback a second time for a reply already sent.
    server.reset();
    EXPECT_EQ(sent, 1);
}

TEST(HttpRequestReaderChunks, StrictFramingRefusesWhatServersReadDifferently)
{
    const HttpReadMode chunks {false, true};
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    // The blank line is left out so that the cases can add further headers before it.
    const QByteArray head = "POST / HTTP/1.1\r\nHost: x\r\n";
    // Several of these could be read leniently, and two servers could then disagree on where the
    // request ends: "+5" and "000000005" both have the value 5, and a Content-Length beside chunks
    // gives a second end. With size 2 and data "abc", the "c" stands where the line end must be.
    // The gzip case is 501 because the request is well formed but the coding is not supported.
    const Case cases[] = {
        {"chunked beside a Content-Length",
         head + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
        {"chunked twice", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"a coding under chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"a size with a sign", head + "Transfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n", 400},
        {"a size of nine digits", head + "Transfer-Encoding: chunked\r\n\r\n000000005\r\n", 400},
        {"data longer than its size", head + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", 400},
        {"a malformed trailer", head + "Transfer-Encoding: chunked\r\n\r\n0\r\nbad trailer\r\n\r\n",
         400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequestRead read = readHttpRequest(c.request, 1024, 64, chunks);
        EXPECT_EQ(read.outcome, HttpRequestRead::Outcome::refused);
        EXPECT_EQ(read.status, c.status);
    }
}

TEST(HttpRequestReaderChunks, EveryPrefixWaitsAndTheWholeIsReadOnce)
{
    // Two chunks of 3 and 2 bytes, the second with an extension, and a trailer after the closing
    // chunk; the decoded body is "abcde".
    const QByteArray request = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n";
    // The cuts run from 0 bytes to one short of the whole, through sizes, line ends and the
    // trailer. A part must be neither refused nor taken as complete, because the rest may still be
    // on its way.
    for (qsizetype cut = 0; cut < request.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readHttpRequest(request.first(cut), 1024, 64, {false, true}).outcome,
                  HttpRequestRead::Outcome::incomplete);
    }
    // "GET" stands for the start of a next request. `size` must end before it, so that the caller
    // can keep those three bytes.
    const HttpRequestRead read
        = readHttpRequest(QByteArray(request + "GET"), 1024, 64, {false, true});
    ASSERT_EQ(read.outcome, HttpRequestRead::Outcome::complete);
    EXPECT_EQ(read.request.body, "abcde");
    EXPECT_EQ(read.size, request.size());
}

} // namespace
} // namespace parvelo::http_server_head_stage_test
