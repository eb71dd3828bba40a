/*
 * Checks the payment page, its script and style, and the three JSON routes the script posts to,
 * over real HTTP connections. The first fixture runs a whole back end host on a fresh SQLite
 * store, so its tests meet the routes' real rules. The second puts a page with canned routes
 * behind a plain HTTP server; those routes record their calls and then answer or throw as told,
 * which pins how a result or an exception becomes an HTTP reply. Its tests must call serve()
 * before they post, because serve() creates the page, the server and the origin that requests are
 * judged by.
 */
#include "backend/pages/pay_page.h"

#include "backend/auth/id_token.h"
#include "backend/auth/signing_key.h"
#include "backend/gateway/local_payment_gateway.h"
#include "backend/host/action_error.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "models/api/api_texts.h"
#include "models/booking/patient_intake_rules.h"
#include "models/payments/online_payment_intent.h"
#include "platform/errors.h"
#include "platform/http/http_server.h"
#include "platform/json.h"
#include "platform/store/store_exception.h"

#include "support/raw_http_connection.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace parvelo::pay_page_test {
namespace {

using test::jsonOf;
using test::RawHttpReply;

// The checks on origin, type, size and form are the same for all three, so tests run their cases
// over the whole list.
const QByteArray kRoutes[] = {"/pay/quote", "/pay/start", "/pay/confirm"};

using Request = test::PageRequest;

RawHttpReply send(quint16 port, const Request &request)
{
    return test::sendPageRequest(port, request);
}

RawHttpReply get(quint16 port, const QByteArray &path)
{
    // The fields are method, path, origin, content type, body and extra headers. An empty origin
    // sends none, as for a page opened from the address bar, while std::nullopt stands for the
    // server's own.
    return send(port,
                Request {"GET", path, QByteArray(), QByteArray(), QByteArray(), QByteArray()});
}

/// The host of local mode over a store with the payment gateway's key: the page with the
/// routes' real rules.
class PayPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        BackEndHost::Settings settings;
        settings.idTokens = &codec;
        settings.store
            = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s));
        // The test creates neither this file nor its directory; the temporary directory starts out
        // empty.
        settings.paymentGatewayKeyFile = dir.filePath(u"gateway/signing_key"_s);
        host = std::make_unique<BackEndHost>(settings, ActionRegistry());
        ASSERT_TRUE(host->listen());
    }

    quint16 port() const { return quint16(host->baseUrl().port()); }

    // The directory and the codec come before the host so that they outlive it: the host works on
    // files in the one and holds a pointer to the other.
    QTemporaryDir dir;
    IdTokenCodec codec {SigningKey::generate(), u"issuer"_s, u"audience"_s};
    std::unique_ptr<BackEndHost> host;
};

TEST_F(PayPageTest, PageScriptAndStyleForbidCachingFramingAndForeignCode)
{
    struct Served
    {
        QByteArray path;
        QByteArray contentType;
    };
    // The page is the same with a clinic's link and with the result of a payment in its query, so
    // the query must not affect which file is found.
    for (const Served &served :
         {Served {"/pay.html?clinicId=clinic-1&date=2026-12-18", "text/html; charset=utf-8"},
          Served {"/pay.html?orderId=o&paymentId=p&signature=s", "text/html; charset=utf-8"},
          Served {"/pay/pay_page.js", "text/javascript; charset=utf-8"},
          Served {"/pay/pay_page.css", "text/css; charset=utf-8"}}) {
        SCOPED_TRACE(served.path.toStdString());
        // No extra sources are passed, unlike for the desktop sign-in page: this script posts to
        // its own host alone.
        test::expectServedAsPage(get(port(), served.path), served.contentType);
    }
}

TEST_F(PayPageTest, ThePageRunsOnlyItsOwnScriptAndShowsWhatItIsSentAsText)
{
    const QString page = QString::fromUtf8(get(port(), "/pay.html").body);
    static const QRegularExpression script(u"<script([^>]*)>([^<]*)</script>"_s);
    int scripts = 0;
    for (const QRegularExpressionMatch &match : script.globalMatch(page)) {
        ++scripts;
        EXPECT_TRUE(match.captured(1).contains(u"src=\"/pay/pay_page.js\""));
        EXPECT_TRUE(match.captured(2).trimmed().isEmpty());
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_TRUE(page.contains(u"href=\"/pay/pay_page.css\""));
    EXPECT_FALSE(page.contains(QRegularExpression(u"\\son[a-z]+\\s*="_s)));
    EXPECT_FALSE(page.contains(QRegularExpression(u"https?:"_s)));
    // Labels in both languages are compared character for character, which also shows that the
    // page arrives as proper UTF-8.
    for (const QString &text :
         {u"परामर्श शुल्क"_s, u"सर्विस चार्ज"_s, u"कुल"_s, u"भुगतान करें"_s, u"Patient / Your Name *"_s,
          u"Mobile Number *"_s, u"Gender *"_s, u"Patient Address / मरीज का पता *"_s,
          u"Age (years) / उम्र *"_s,
          u"ऐप में बुकिंग जोड़ने के लिए यह 6 अंकों का बुकिंग कोड और बुकिंग वाले मोबाइल का OTP "
          u"इस्तेमाल करें।"_s})
        EXPECT_TRUE(page.contains(text)) << text.toStdString();

    const QString code = QString::fromUtf8(get(port(), "/pay/pay_page.js").body);
    // Each of these would treat a string as markup or code. A clinic named "<b>Sharma</b> Clinic"
    // has to appear with its tags as plain characters.
    for (const QString &markup :
         {u"innerHTML"_s, u"outerHTML"_s, u"insertAdjacentHTML"_s, u"document.write"_s, u"eval("_s})
        EXPECT_FALSE(code.contains(markup)) << markup.toStdString();
    EXPECT_FALSE(code.contains(QRegularExpression(u"https?://"_s)));
    for (const QString &route :
         {u"'/pay/quote'"_s, u"'/pay/start'"_s, u"'/pay/confirm'"_s, u"crypto.getRandomValues"_s})
        EXPECT_TRUE(code.contains(route)) << route.toStdString();
    // The page checks the age with the app's own texts.
    for (const QString &age : {QString(), u"131"_s}) {
        const std::optional<QString> refusal = validatePatientAge(age);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(code.contains(u"'"_s + *refusal + u"'"_s)) << refusal->toStdString();
    }
}

TEST_F(PayPageTest, OtherMethodsAreRefusedWithWhatIsAllowed)
{
    struct Case
    {
        QByteArray method;
        QByteArray path;
        QByteArray allowed;
    };
    for (const Case &c :
         {Case {"POST", "/pay.html", "GET"}, Case {"PUT", "/pay/pay_page.js", "GET"},
          Case {"DELETE", "/pay/pay_page.css", "GET"}, Case {"GET", "/pay/quote", "POST"},
          Case {"GET", "/pay/start", "POST"}, Case {"PUT", "/pay/confirm", "POST"}}) {
        SCOPED_TRACE(QByteArray(c.method + ' ' + c.path).toStdString());
        // Origin, content type and body would all pass, which leaves the method as the reason for
        // the refusal.
        const RawHttpReply reply
            = send(port(), Request {c.method, c.path, std::nullopt, "application/json", "{}", ""});
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.header("allow"), c.allowed);
        // The JSON error body is expected for the page, script and style as well, not just for the
        // routes.
        EXPECT_EQ(jsonOf(reply),
                  test::pageErrorBody(ApiText::invalidRequest, u"invalid-argument"_s));
    }
}

TEST_F(PayPageTest, OnlyThePageItselfMayPostAndOnlySmallJsonObjects)
{
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port());
    const QByteArray quote = R"({"clinicId":"clinic-1","date":"2026-12-18"})";
    QByteArray padded = quote;
    // Goes in right after the opening brace, so the body remains a valid object: 8192 characters
    // of padding, 9 around them and the 43 of the quote make 8244, above the limit of 8192. Size
    // is thus the one reason to refuse it.
    padded.insert(1, "\"pad\":\"" + QByteArray(8 * 1024, 'x') + "\",");
    struct Case
    {
        const char *name;
        // Unset means the host's own origin; an empty value means that no Origin is sent.
        std::optional<QByteArray> origin;
        QByteArray extraHeaders;
        QByteArray contentType;
        QByteArray body;
        int status;
        QString code;
    };
    // The origin cases carry a valid quote and the body cases the right origin, so each has a
    // single fault and its status is clear: 403 for the origin, 415 for the type, 400 for the
    // body.
    const Case cases[] = {
        {"no origin", QByteArray(), "", "application/json", quote, 403, u"permission-denied"_s},
        {"another site", "https://evil.example", "", "application/json", quote, 403,
         u"permission-denied"_s},
        {"localhost", "http://localhost:" + QByteArray::number(port()), "", "application/json",
         quote, 403, u"permission-denied"_s},
        {"opaque", "null", "", "application/json", quote, 403, u"permission-denied"_s},
        {"twice", own, "Origin: https://evil.example\r\n", "application/json", quote, 403,
         u"permission-denied"_s},
        {"a form", std::nullopt, "", "application/x-www-form-urlencoded", "clinicId=clinic-1", 415,
         u"invalid-argument"_s},
        {"plain text", std::nullopt, "", "text/plain", quote, 415, u"invalid-argument"_s},
        {"over 8 KB", std::nullopt, "", "application/json", padded, 400, u"invalid-argument"_s},
        {"not JSON", std::nullopt, "", "application/json", "{clinicId:", 400,
         u"invalid-argument"_s},
        {"a list", std::nullopt, "", "application/json", "[]", 400, u"invalid-argument"_s},
        {"a number", std::nullopt, "", "application/json", "7", 400, u"invalid-argument"_s},
        {"empty", std::nullopt, "", "application/json", "", 400, u"invalid-argument"_s},
    };
    for (const QByteArray &path : kRoutes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(path.toStdString() + " " + c.name);
            const RawHttpReply reply = send(
                port(), Request {"POST", path, c.origin, c.contentType, c.body, c.extraHeaders});
            EXPECT_EQ(reply.status, c.status);
            // The message is the same for all cases; the code alone tells the kinds of refusal
            // apart.
            EXPECT_EQ(jsonOf(reply), test::pageErrorBody(ApiText::invalidRequest, c.code));
            EXPECT_EQ(reply.header("cache-control"), "no-store");
        }
    }
}

// Whatever the routes' rules decide, the host's page hands it on as the page reads it.
TEST_F(PayPageTest, TheHostsRoutesAnswerWithTheRulesVerdict)
{
    for (const QByteArray &path : kRoutes) {
        SCOPED_TRACE(path.toStdString());
        // The clinic does not exist in the empty store, so all three routes refuse. Their reasons
        // may differ, which is why just the form of the error is checked and not its code or text.
        const RawHttpReply reply
            = send(port(),
                   Request {"POST", path, std::nullopt, "application/json",
                            R"({"clinicId":"no-such-clinic","date":"2026-12-18"})", ""});
        EXPECT_GE(reply.status, 400);
        const Value body = jsonOf(reply);
        ASSERT_TRUE(body[u"error"].isMap()) << reply.body.toStdString();
        EXPECT_TRUE(body[u"error"][u"message"].isText());
        EXPECT_FALSE(body[u"error"][u"message"].text().isEmpty());
        EXPECT_TRUE(body[u"error"][u"code"].isText());
        EXPECT_EQ(reply.header("cache-control"), "no-store");
    }
}

// What a route was called with.
struct Called
{
    ValueMap body;
    qint64 serviceChargePaise = 0;
    // Kept to compare addresses, to see that the route got the page's own gateway; it is not used
    // for calls.
    PaymentGateway *gateway = nullptr;
    Timestamp now;
};

// Takes the map by value so that the coroutine keeps its own copy and does not rely on the
// caller's.
QCoro::Task<ValueMap> answering(ValueMap reply)
{
    co_return reply;
}

QCoro::Task<ValueMap> failing(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    // Not reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of coming out of the awaited task.
    co_return ValueMap {};
}

/// A page whose routes are this test's, served on a server of its own.
class PayPageRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s));
        // The canned routes do not call the gateway, so its address matters to no test here.
        gateway = std::make_shared<LocalPaymentGateway>(LocalPaymentGateway::Settings {
            store, dir.filePath(u"gateway/signing_key"_s), QUrl(u"http://127.0.0.1:1"_s)});
    }

    /// Every route answers `reply`, or throws `failure` when set, and records its call.
    void serve(ValueMap reply, std::exception_ptr failure = nullptr)
    {
        // Copies the reply and the failure, because the page keeps the route after serve() has
        // returned. One lambda serves all three paths and does not note which was called, so a
        // test has to post to one path at a time.
        const auto route = [this, reply, failure](OnlineBookingSettings settings, ValueMap body,
                                                  Timestamp requested) {
            // Recorded before the outcome is chosen, so a route that throws leaves its call behind
            // as well.
            calls.push_back({body, settings.serviceChargePaise, settings.gateway, requested});
            return failure ? failing(failure) : answering(reply);
        };
        OnlineBookingSettings settings;
        // Differs from the 1000 in the reply of the first test below, so confusing the setting
        // with the reply would show. The gateway is left unset here; the page has to fill it in.
        settings.serviceChargePaise = 1500;
        page = std::make_unique<PayPage>(settings, gateway, store,
                                         PayPageRoutes {route, route, route});
        // Reads the page and the origin through this at each request, so the handler can be
        // installed before the port, and with it the origin, is known.
        server = std::make_unique<HttpServer>(
            [this](HttpRequest request) { return page->handle(std::move(request), origin, kNow); });
        ASSERT_TRUE(server->listen());
        origin = "http://127.0.0.1:" + QByteArray::number(server->port());
    }

    // Sends the server's own origin, which is the one handle() is given, so the request gets
    // through to the route.
    RawHttpReply post(const QByteArray &path, const QByteArray &body)
    {
        return send(server->port(),
                    Request {"POST", path, std::nullopt, "application/json", body, ""});
    }

    // Fixed, so that a test can tell that the route receives the time passed to handle() and not
    // the real one.
    static constexpr Timestamp kNow = Timestamp::fromMSecs(1'781'000'000'000);
    QTemporaryDir dir;
    std::shared_ptr<SqliteDocumentServer> store;
    std::shared_ptr<LocalPaymentGateway> gateway;
    // Declared before the server and so destroyed after it, since the server's handler calls into
    // the page.
    std::unique_ptr<PayPage> page;
    std::unique_ptr<HttpServer> server;
    QByteArray origin;
    std::vector<Called> calls;
};

TEST_F(PayPageRoutesTest, ARoutesReplyIsTheAnswerAsItStands)
{
    // The name contains markup that must come back untouched, as showing it as text is up to the
    // script. The amounts are whole paise: 30000 and 1000 make 31000.
    const ValueMap reply {{u"businessName"_s, u"<b>Sharma</b> Clinic"_s},
                          {u"date"_s, u"2026-12-18"_s},
                          {u"consultationPaise"_s, qint64(30000)},
                          {u"serviceChargePaise"_s, qint64(1000)},
                          {u"totalPaise"_s, qint64(31000)}};
    serve(reply);
    const QByteArray body = R"({"clinicId":"clinic-1","date":"2026-12-18","age":"42"})";
    for (const QByteArray &path : kRoutes) {
        SCOPED_TRACE(path.toStdString());
        // Calls pile up over the routes; clearing them lets the size check below mean one call for
        // this post.
        calls.clear();
        const RawHttpReply answer = post(path, body);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(answer.header("cache-control"), "no-store");
        EXPECT_EQ(jsonOf(answer), Value(reply));
        ASSERT_EQ(calls.size(), 1u);
        // The route gets the whole object as posted, with the age still the text "42" and not a
        // number.
        EXPECT_EQ(Value(calls[0].body), decodeJson(body));
        EXPECT_EQ(calls[0].serviceChargePaise, 1500);
        EXPECT_EQ(calls[0].gateway, gateway.get());
        EXPECT_EQ(calls[0].now, kNow);
    }
}

TEST_F(PayPageRoutesTest, ARoutesRefusalComesThroughAsThePageShowsIt)
{
    struct Case
    {
        const char *name;
        // The same exception is thrown again for each of the three routes, which an exception_ptr
        // allows.
        std::exception_ptr failure;
        int status;
        Value body;
    };
    // An ActionError keeps its own text and its code sets the status. For other exceptions the
    // text is replaced by the general one, so "disk gone" or "boom" does not reach the page,
    // though a StoreException still passes its code on: unavailable gives 503 and aborted 409.
    const Case cases[] = {
        {"the clinic takes no online booking",
         std::make_exception_ptr(
             ActionError(ActionErrorCode::FailedPrecondition, OnlinePaymentText::unavailable)),
         400, test::pageErrorBody(OnlinePaymentText::unavailable, u"failed-precondition"_s)},
        {"too many starts",
         std::make_exception_ptr(
             ActionError(ActionErrorCode::ResourceExhausted, OnlinePaymentText::tooManyStarts)),
         429, test::pageErrorBody(OnlinePaymentText::tooManyStarts, u"resource-exhausted"_s)},
        {"a payment taken without a token",
         std::make_exception_ptr(
             ActionError(ActionErrorCode::Internal, OnlinePaymentText::refundRequired)),
         500, test::pageErrorBody(OnlinePaymentText::refundRequired, u"internal"_s)},
        // The store's trouble and anything else: the outcome is unknown to the page.
        {"the store unavailable",
         std::make_exception_ptr(StoreException(u"unavailable"_s, u"disk gone"_s)), 503,
         test::pageErrorBody(ApiText::internal, u"unavailable"_s)},
        {"a store conflict", std::make_exception_ptr(StoreException(u"aborted"_s, u"retry"_s)), 409,
         test::pageErrorBody(ApiText::internal, u"aborted"_s)},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")), 500,
         test::pageErrorBody(ApiText::internal, u"internal"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts up a new page and server for each case. The empty reply is not used, because a set
        // failure takes precedence.
        serve({}, c.failure);
        for (const QByteArray &path : kRoutes) {
            SCOPED_TRACE(path.toStdString());
            const RawHttpReply answer = post(path, "{}");
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(jsonOf(answer), c.body);
            EXPECT_EQ(answer.header("cache-control"), "no-store");
        }
    }
}

TEST_F(PayPageRoutesTest, ARefusedRequestNeverReachesTheRules)
{
    serve({});
    // Three requests per route are refused: a foreign origin, a body of 8202 characters against a
    // limit of 8192, and a list in place of an object.
    for (const QByteArray &path : kRoutes) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(send(server->port(),
                       Request {"POST", path, QByteArray("https://evil.example"),
                                "application/json", "{}", ""})
                      .status,
                  403);
        EXPECT_EQ(send(server->port(),
                       Request {"POST", path, std::nullopt, "application/json",
                                "{\"pad\":\"" + QByteArray(8 * 1024, 'x') + "\"}", ""})
                      .status,
                  400);
        EXPECT_EQ(post(path, "[]").status, 400);
    }
    // The status alone would not prove this, since a route could have run before the refusal; none
    // of the nine requests may have left a call.
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace parvelo::pay_page_test
