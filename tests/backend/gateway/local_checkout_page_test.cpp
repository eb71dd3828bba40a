/*
 * Drives the local checkout page as a browser would, with raw HTTP requests to a real host, and
 * checks the results through a second gateway on the same store and key. Orders are opened by that
 * second gateway, then read, paid or cancelled through the page's three POST paths, so the store
 * is the state both sides share. Other tests cover what the page's own files may contain, which
 * requests are turned away before they reach an order, and when a host serves the checkout at all.
 */
#include "backend/gateway/local_checkout_page.h"

#include "backend/auth/id_token.h"
#include "backend/auth/signing_key.h"
#include "backend/gateway/local_payment_gateway.h"
#include "backend/host/back_end_host.h"
#include "backend/store/sqlite_document_server.h"
#include "models/api/api_texts.h"
#include "platform/errors.h"
#include "platform/json.h"

#include "support/async/run_task.h"
#include "support/raw_http_connection.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::local_checkout_page_test {
namespace {

using test::jsonOf;
using test::RawHttpReply;
using test::runTask;

// In paise, so 310 rupees.
constexpr qint64 kAmount = 31000;
// The one message for an order that can't be used, whether it is already paid, already cancelled
// or was never made.
const QString kGone = u"यह भुगतान अब उपलब्ध नहीं है।"_s;

using Request = test::PageRequest;

QByteArray orderBody(const QString &orderId)
{
    return encodeJson(Value(ValueMap {{u"orderId"_s, orderId}}));
}

/// A host over a store with the payment gateway's key, and a second gateway over the same store
/// and key that opens orders as the pay page's back end does.
class LocalCheckoutPageTest : public ::testing::Test
{
protected:
    // The host must be listening before the gateway is built, because the gateway is given the
    // host's base URL and the port in it is known only then. Both use the same key file, so a
    // signature made by the host can be verified by the fixture.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s));
        BackEndHost::Settings settings;
        settings.idTokens = &codec;
        settings.store = store;
        settings.paymentGatewayKeyFile = dir.filePath(u"gateway/signing_key"_s);
        host = std::make_unique<BackEndHost>(settings, ActionRegistry());
        ASSERT_TRUE(host->listen());
        gateway = std::make_unique<LocalPaymentGateway>(
            LocalPaymentGateway::Settings {store, settings.paymentGatewayKeyFile, host->baseUrl()});
    }

    quint16 port() const { return quint16(host->baseUrl().port()); }
    // Spelled with the numeric address on purpose: the same port under the name localhost counts
    // as a different origin and is refused.
    QByteArray origin() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

    RawHttpReply send(const Request &request) const
    {
        return test::sendPageRequest(port(), request);
    }

    // Sends neither an Origin nor a content type, as a plain page load does.
    RawHttpReply get(const QByteArray &path) const
    {
        return send(Request {"GET", path, QByteArray(), QByteArray(), QByteArray(), QByteArray()});
    }

    // Keeps the defaults of Request for everything but the path and the body. Those defaults pass
    // the page's checks, so a test using this sees only what the order itself decides.
    RawHttpReply post(const QByteArray &path, const QString &orderId) const
    {
        Request request;
        request.path = path;
        request.body = orderBody(orderId);
        return send(request);
    }

    // Opens the order behind the host's back; the host learns of it only through the shared store.
    QString newOrder() { return runTask(gateway->createOrder(u"intent-1"_s, kAmount)).orderId; }

    // Reads the order from the store rather than asking the page, so a wrong answer from the page
    // can't hide a changed order. Gives nullopt when there is no such order.
    std::optional<LocalGatewayOrder::State> stateOf(const QString &orderId)
    {
        const std::optional<LocalGatewayOrder> order = runTask(gateway->order(orderId));
        if (!order)
            return std::nullopt;
        return order->state;
    }

    // The order of these members matters, since they are destroyed from last to first. The host
    // holds a plain pointer to the codec and must go before it, and the folder goes last, after
    // the store whose database lies in it.
    QTemporaryDir dir;
    IdTokenCodec codec {SigningKey::generate(), u"issuer"_s, u"audience"_s};
    std::shared_ptr<SqliteDocumentServer> store;
    std::unique_ptr<BackEndHost> host;
    std::unique_ptr<LocalPaymentGateway> gateway;
};

TEST_F(LocalCheckoutPageTest, PageScriptAndStyleForbidCachingFramingAndForeignCode)
{
    struct Served
    {
        QByteArray path;
        QByteArray contentType;
    };
    // No order called order_x was made. The page is served all the same, because the order is
    // looked up by a later request and not while serving the HTML.
    for (const Served &served :
         {Served {"/gateway/checkout?order=order_x", "text/html; charset=utf-8"},
          Served {"/gateway/checkout/local_checkout_page.js", "text/javascript; charset=utf-8"},
          Served {"/gateway/checkout/local_checkout_page.css", "text/css; charset=utf-8"}}) {
        SCOPED_TRACE(served.path.toStdString());
        test::expectServedAsPage(get(served.path), served.contentType);
    }
}

TEST_F(LocalCheckoutPageTest, ThePageRunsOnlyItsOwnScriptAndWritesNoMarkup)
{
    const QString page = QString::fromUtf8(get("/gateway/checkout").body);
    // The first capture is the tag's attributes and the second the text between the tags. Each
    // script must name the page's own file and have no inline code, and the count below also
    // catches a page with no script at all.
    static const QRegularExpression script(u"<script([^>]*)>([^<]*)</script>"_s);
    int scripts = 0;
    for (const QRegularExpressionMatch &match : script.globalMatch(page)) {
        ++scripts;
        EXPECT_TRUE(
            match.captured(1).contains(u"src=\"/gateway/checkout/local_checkout_page.js\""));
        EXPECT_TRUE(match.captured(2).trimmed().isEmpty());
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_TRUE(page.contains(u"href=\"/gateway/checkout/local_checkout_page.css\""));
    // Catches inline event handlers, which would be script outside the script tag: a space, then
    // for example onclick and an equals sign.
    EXPECT_FALSE(page.contains(QRegularExpression(u"\\son[a-z]+\\s*="_s)));
    for (const QString &text : {u"भुगतान करें"_s, u"रद्द करें"_s})
        EXPECT_TRUE(page.contains(text)) << text.toStdString();

    const QString code = QString::fromUtf8(get("/gateway/checkout/local_checkout_page.js").body);
    // Ways to turn text into markup or code. With none of them in the script, a value from a reply
    // or from the address can't become part of the page through these calls.
    for (const QString &markup :
         {u"innerHTML"_s, u"outerHTML"_s, u"insertAdjacentHTML"_s, u"document.write"_s, u"eval("_s})
        EXPECT_FALSE(code.contains(markup)) << markup.toStdString();
    // The script names no absolute address, so both ways back to the pay page stay on the host
    // that served it.
    EXPECT_FALSE(code.contains(QRegularExpression(u"https?://"_s)));
    EXPECT_TRUE(code.contains(u"'/pay.html?cancelled=1'"_s));
    EXPECT_TRUE(code.contains(u"'/pay.html?' + back.toString()"_s));
}

TEST_F(LocalCheckoutPageTest, OtherMethodsAreRefusedWithWhatIsAllowed)
{
    struct Case
    {
        QByteArray method;
        QByteArray path;
        QByteArray allowed;
    };
    for (const Case &c : {Case {"POST", "/gateway/checkout", "GET"},
                          Case {"PUT", "/gateway/checkout/local_checkout_page.js", "GET"},
                          Case {"DELETE", "/gateway/checkout/local_checkout_page.css", "GET"},
                          Case {"GET", "/gateway/checkout/order", "POST"},
                          Case {"GET", "/gateway/checkout/pay", "POST"},
                          Case {"PUT", "/gateway/checkout/cancel", "POST"}}) {
        SCOPED_TRACE(QByteArray(c.method + ' ' + c.path).toStdString());
        // Origin and content type are left acceptable, so the method alone is at fault and 405
        // can't be confused with 403 or 415.
        Request request {c.method, c.path, std::nullopt, "application/json", "{}", QByteArray()};
        const RawHttpReply reply = send(request);
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.header("allow"), c.allowed);
        EXPECT_EQ(jsonOf(reply),
                  test::pageErrorBody(ApiText::invalidRequest, u"invalid-argument"_s));
    }
}

TEST_F(LocalCheckoutPageTest, ARequestNotFromThePageItselfChangesNoOrder)
{
    const QString orderId = newOrder();
    const QByteArray own = origin();
    const QByteArray portText = QByteArray::number(port());
    // The padding goes in right after the opening brace, which keeps the body valid JSON with a
    // real order id. The 8192 filler bytes plus the rest pass the limit, so size is the only
    // reason to refuse it.
    QByteArray padded = orderBody(orderId);
    padded.insert(1, "\"pad\":\"" + QByteArray(8 * 1024, 'x') + "\",");
    struct Case
    {
        const char *name;
        // Nullopt stands for the page's own origin and an empty value for no Origin header at all.
        std::optional<QByteArray> origin;
        QByteArray extraHeaders;
        QByteArray contentType;
        QByteArray body;
        int status;
        QString code;
    };
    // The status tells which check refused: 403 for the origin, 415 for the content type, 400 for
    // the body. Each case breaks one of them and keeps the others good. In the case named twice
    // the first Origin is right and a second one follows, so accepting the first match would let
    // it through.
    const Case cases[] = {
        {"no origin", QByteArray(), "", "application/json", orderBody(orderId), 403,
         u"permission-denied"_s},
        {"another site", "https://evil.example", "", "application/json", orderBody(orderId), 403,
         u"permission-denied"_s},
        {"localhost", "http://localhost:" + portText, "", "application/json", orderBody(orderId),
         403, u"permission-denied"_s},
        {"opaque", "null", "", "application/json", orderBody(orderId), 403, u"permission-denied"_s},
        {"twice", own, "Origin: https://evil.example\r\n", "application/json", orderBody(orderId),
         403, u"permission-denied"_s},
        {"a form", std::nullopt, "", "application/x-www-form-urlencoded",
         "orderId=" + orderId.toLatin1(), 415, u"invalid-argument"_s},
        {"no content type", std::nullopt, "", "", orderBody(orderId), 415, u"invalid-argument"_s},
        {"over 8 KB", std::nullopt, "", "application/json", padded, 400, u"invalid-argument"_s},
        {"not JSON", std::nullopt, "", "application/json", "{orderId:", 400, u"invalid-argument"_s},
        {"a list", std::nullopt, "", "application/json", "[]", 400, u"invalid-argument"_s},
        {"a text", std::nullopt, "", "application/json", "\"order\"", 400, u"invalid-argument"_s},
        {"no order", std::nullopt, "", "application/json", "{}", 400, u"invalid-argument"_s},
        {"a number for the order", std::nullopt, "", "application/json", R"({"orderId":7})", 400,
         u"invalid-argument"_s},
    };
    // Every case runs against each path, 13 times 3 or 39 requests, all on the same order.
    for (const QByteArray path :
         {"/gateway/checkout/order", "/gateway/checkout/pay", "/gateway/checkout/cancel"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(path.toStdString() + " " + c.name);
            Request request {"POST", path, c.origin, c.contentType, c.body, c.extraHeaders};
            const RawHttpReply reply = send(request);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(jsonOf(reply), test::pageErrorBody(ApiText::invalidRequest, c.code));
            EXPECT_EQ(reply.header("cache-control"), "no-store");
        }
    }
    // A single pay or cancel that got through would have moved the order out of Created, so one
    // look at the end covers the whole loop.
    EXPECT_EQ(stateOf(orderId), LocalGatewayOrder::State::Created);
}

// The pages' limit holds whatever the host takes elsewhere: a host that takes large bodies
// still refuses a page's, and one that takes only small ones still reads a page's whole.
TEST_F(LocalCheckoutPageTest, APagesBodyLimitIsItsOwnWhateverTheHosts)
{
    // One host limit lies below the page's 8192 bytes and one above. The first shows that the page
    // isn't held to the host's smaller limit, the second that it doesn't inherit the larger one.
    for (const qsizetype hostLimit : {qsizetype(1024), qsizetype(1024) * 1024}) {
        SCOPED_TRACE(hostLimit);
        BackEndHost::Settings settings;
        settings.idTokens = &codec;
        settings.store = store;
        settings.paymentGatewayKeyFile = dir.filePath(u"gateway/signing_key"_s);
        settings.limits.maxBodyBytes = hostLimit;
        // Replaces the host from SetUp, and port() follows the new one. The fixture's gateway
        // stays as it was and can still open orders for this host, since store and key file are
        // the same.
        host = std::make_unique<BackEndHost>(settings, ActionRegistry());
        ASSERT_TRUE(host->listen());
        const QString orderId = newOrder();
        QByteArray body = orderBody(orderId);
        // An empty field of 9 characters, put in after the opening brace. Its closing quote then
        // sits at index 8, which is 1 + 9 - 2, so inserting there fills the value. The body
        // already includes the field when its size is taken, so the filler brings it to exactly
        // 8192 bytes.
        const QByteArray pad = "\"pad\":\"\",";
        body.insert(1, pad);
        body.insert(1 + pad.size() - 2, QByteArray(8 * 1024 - body.size(), 'x'));
        ASSERT_EQ(body.size(), 8 * 1024);
        Request request;
        request.path = "/gateway/checkout/order";
        request.body = body;
        EXPECT_EQ(send(request).status, 200);
        // One more byte inside the same value makes 8193. The JSON is still valid and the order
        // still exists, so this pins the limit to the byte: 8192 is read and 8193 refused.
        request.body.insert(1 + pad.size() - 2, "x");
        const RawHttpReply refused = send(request);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(jsonOf(refused),
                  test::pageErrorBody(ApiText::invalidRequest, u"invalid-argument"_s));
    }
}

TEST_F(LocalCheckoutPageTest, AnOrderIsPaidOnceAndItsPaymentAnsweredAgain)
{
    const QString orderId = newOrder();
    EXPECT_EQ(jsonOf(post("/gateway/checkout/order", orderId)),
              Value(ValueMap {{u"orderId"_s, orderId},
                              {u"amountPaise"_s, kAmount},
                              {u"state"_s, u"created"_s}}));

    const RawHttpReply paid = post("/gateway/checkout/pay", orderId);
    ASSERT_EQ(paid.status, 200) << paid.body.toStdString();
    EXPECT_EQ(paid.header("cache-control"), "no-store");
    const Value payment = jsonOf(paid);
    EXPECT_EQ(payment[u"orderId"], Value(orderId));
    ASSERT_TRUE(payment[u"paymentId"].isText());
    ASSERT_TRUE(payment[u"signature"].isText());
    // The host signed this payment and the fixture's gateway checks it, so it passes only if both
    // work from the same key.
    EXPECT_TRUE(runTask(
        gateway->verify(orderId, payment[u"paymentId"].text(), payment[u"signature"].text())));
    // Looks the payment up in the store, to show that the reply described something recorded and
    // with the amount the order was opened for.
    const std::optional<GatewayPayment> taken
        = runTask(gateway->payment(payment[u"paymentId"].text()));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->amountPaise, kAmount);

    // A second click, or the checkout reloaded: the same payment, never a second one.
    const RawHttpReply again = post("/gateway/checkout/pay", orderId);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(jsonOf(again), payment);
    EXPECT_EQ(jsonOf(post("/gateway/checkout/order", orderId))[u"state"], Value(u"paid"_s));

    // Paying is final: the cancel is answered with a conflict and the order stays paid.
    const RawHttpReply cancelled = post("/gateway/checkout/cancel", orderId);
    EXPECT_EQ(cancelled.status, 409);
    EXPECT_EQ(jsonOf(cancelled), test::pageErrorBody(kGone, u"failed-precondition"_s));
    EXPECT_EQ(stateOf(orderId), LocalGatewayOrder::State::Paid);
}

TEST_F(LocalCheckoutPageTest, ACancelledOrderIsNeverPaid)
{
    const QString orderId = newOrder();
    // Cancelling twice gives the same success both times, so a repeated click is no error. Only
    // paying conflicts with a cancelled order.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const RawHttpReply cancelled = post("/gateway/checkout/cancel", orderId);
        EXPECT_EQ(cancelled.status, 200);
        EXPECT_EQ(jsonOf(cancelled), Value(ValueMap {{u"cancelled"_s, true}}));
    }
    const RawHttpReply paid = post("/gateway/checkout/pay", orderId);
    EXPECT_EQ(paid.status, 409);
    EXPECT_EQ(jsonOf(paid), test::pageErrorBody(kGone, u"failed-precondition"_s));
    // The order can still be read after it is cancelled. Only paying it is refused, so the page
    // can tell the buyer what became of it.
    EXPECT_EQ(jsonOf(post("/gateway/checkout/order", orderId))[u"state"], Value(u"cancelled"_s));
    EXPECT_EQ(stateOf(orderId), LocalGatewayOrder::State::Cancelled);
}

TEST_F(LocalCheckoutPageTest, AnOrderTheGatewayNeverMadeIsNotAvailable)
{
    // All four are texts, so they get past the body checks that answer 400 and are refused as
    // orders with 409. The one shaped like a path must fare no differently from an unknown id.
    for (const QString &orderId : {u"order_AAAAAAAAAAAAAAAAAAAAAA"_s, u"order_"_s,
                                   u"../local_gateway_orders/x"_s, QString()}) {
        for (const QByteArray path :
             {"/gateway/checkout/order", "/gateway/checkout/pay", "/gateway/checkout/cancel"}) {
            SCOPED_TRACE(path.toStdString() + " " + orderId.toStdString());
            const RawHttpReply reply = post(path, orderId);
            EXPECT_EQ(reply.status, 409);
            EXPECT_EQ(jsonOf(reply), test::pageErrorBody(kGone, u"failed-precondition"_s));
        }
    }
}

TEST(LocalCheckoutPageHostTest, TheCheckoutIsServedOnlyWithAStoreAndTheGatewaysKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IdTokenCodec codec {SigningKey::generate(), u"issuer"_s, u"audience"_s};
    const QString keyFile = dir.filePath(u"gateway/signing_key"_s);
    struct Case
    {
        const char *name;
        bool store;
        bool key;
    };
    // Leaves out the store, the key file or both; the fixture above covers a host that has the two
    // together. The checkout is then simply not there, so it answers 404 and not an error of its
    // own.
    for (const Case &c : {Case {"neither", false, false}, Case {"no key", true, false},
                          Case {"no store", false, true}}) {
        SCOPED_TRACE(c.name);
        BackEndHost::Settings settings;
        settings.idTokens = &codec;
        if (c.store)
            settings.store
                = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s));
        if (c.key)
            settings.paymentGatewayKeyFile = keyFile;
        BackEndHost host(settings, ActionRegistry());
        ASSERT_TRUE(host.listen());
        const std::optional<RawHttpReply> reply
            = test::exchangeRaw(quint16(host.baseUrl().port()),
                                "GET /gateway/checkout HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, 404);
        // Naming a key file isn't enough to have it made: without a store the host must leave the
        // disk alone. The path is shared by all three cases, so a key made by any of them would
        // show up here.
        EXPECT_FALSE(QFile::exists(keyFile));
    }
}

TEST(LocalCheckoutPageHostTest, AGatewayKeyThatCannotBeMadeStopsTheHostListening)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where the key's folder should be.
    QFile blocker(dir.filePath(u"gateway"_s));
    // Opening for writing is what creates the file. With a plain file in that place the folder
    // can't be made, and so neither can the key inside it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    IdTokenCodec codec {SigningKey::generate(), u"issuer"_s, u"audience"_s};
    BackEndHost::Settings settings;
    settings.idTokens = &codec;
    settings.store = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s));
    settings.paymentGatewayKeyFile = dir.filePath(u"gateway/signing_key"_s);
    BackEndHost host(settings, ActionRegistry());
    // The key is prepared while starting to listen and not in the constructor, so building the
    // host above succeeds. The failure comes as an exception rather than as a false result, which
    // a caller might overlook.
    EXPECT_THROW(host.listen(), StateError);
    // No longer listening: the host names no port.
    EXPECT_EQ(host.baseUrl().port(), 0);
}

} // namespace
} // namespace parvelo::local_checkout_page_test
