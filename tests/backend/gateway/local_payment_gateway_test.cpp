/*
 * Exercises a payment gateway that keeps its orders in a document store and signs captures with a
 * key kept in a file. The tests follow one chain: createOrder gives an order id, capture turns it
 * into a payment id with a signature, and verify, payment or cancel is then asked about the
 * result. The fixture builds the gateway and an SQLite store over one temporary folder, so a test
 * can rebuild both and find the earlier orders and key again. Calls are coroutines that runTask
 * drives to their end; the race test instead starts four together and waits for them.
 */
#include "backend/gateway/local_payment_gateway.h"
#include "backend/store/sqlite_document_server.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include "support/async/run_task.h"
#include "support/fakes/forwarding_document_server.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace Qt::StringLiterals;

namespace parvelo::local_payment_gateway_test {
namespace {

using test::runTask;
using test::startTask;

// Shared by the code that makes and the code that unpacks signatures, so both use the same
// alphabet. Without padding, a 64-byte signature becomes 86 characters with no trailing '='.
constexpr auto kUrlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// In paise, so 310 rupees. The signed-message test spells 31000 out in its expected text, so the
// two must change together.
constexpr qint64 kAmount = 31000;

// Signs whatever fields it is given, through the gateway's own signedMessage so that the bytes
// have the gateway's layout. A case can then be wrong in one chosen field, such as 100 paise in
// place of 31000, while the signature itself is sound.
QString signedBy(const SigningKey &key, const QString &orderId, const QString &paymentId,
                 qint64 amountPaise, const QString &status = u"captured"_s)
{
    const QByteArray message
        = LocalPaymentGateway::signedMessage(orderId, paymentId, amountPaise, status);
    return QString::fromLatin1(key.sign(message).toBase64(kUrlSafe));
}

// Answers every read a turn of the event loop late, as a store read off the back end's thread
// does, so that two captures both read the order before either commits.
class LateReadsServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // The documents are already in hand when the wait below begins, so they may be out of date
        // by the time the caller resumes. That gap is what lets a second task read the same order
        // before the first one commits.
        auto reading = inner()->batchGet(std::move(caller), std::move(paths));
        std::vector<std::optional<StoredDocument>> read = co_await reading;
        auto waiting = sleepFor(_timers, std::chrono::milliseconds(0));
        co_await waiting;
        co_return read;
    }

private:
    SystemTimerFactory _timers;
};

// GoogleTest makes a new fixture for each test, so no test sees another's orders or key.
class LocalPaymentGatewayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a folder to work in.
        ASSERT_TRUE(dir.isValid());
        open();
    }

    // A gateway (and store) as the host makes them at start, over this test's data folder.
    void open()
    {
        // The gateway goes first, so that it cannot keep the old store alive while a new one opens
        // the same file. On the first call, from SetUp, both pointers are null and the resets do
        // nothing.
        gateway.reset();
        store.reset();
        store = std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s));
        // The test of checkout addresses looks for this scheme, host and port in the links the
        // gateway makes.
        gateway = std::make_unique<LocalPaymentGateway>(
            LocalPaymentGateway::Settings {store, keyFile(), QUrl(u"http://127.0.0.1:4567"_s)});
    }

    QString keyFile() const { return dir.filePath(u"payment_gateway.key"_s); }
    // The same key the gateway signs with, read from its file as a second process would.
    SigningKey gatewayKey() const { return SigningKey::loadOrCreate(keyFile()); }

    // The intent is the same on each call, so tests that open several orders rely on createOrder
    // giving a new order for a repeated intent.
    GatewayOrder order(qint64 amountPaise = kAmount)
    {
        return runTask(gateway->createOrder(u"intent-1"_s, amountPaise));
    }

    // Opens an order and captures it at once. ASSERT cannot be used in a function that returns a
    // value, so a failed capture is recorded by EXPECT and the test goes on with an empty
    // GatewayCapture.
    GatewayCapture paid(qint64 amountPaise = kAmount)
    {
        const GatewayOrder opened = order(amountPaise);
        const std::optional<GatewayCapture> captured = runTask(gateway->capture(opened.orderId));
        EXPECT_TRUE(captured.has_value());
        return captured.value_or(GatewayCapture {});
    }

    // Passes just the two ids and the signature. The amount is not among them, so the gateway has
    // to compare against the one it recorded for the order.
    bool verifies(const GatewayCapture &capture)
    {
        return runTask(gateway->verify(capture.orderId, capture.paymentId, capture.signature));
    }

    // Declared first and so destroyed last: the gateway and the store are gone before the folder
    // is removed.
    QTemporaryDir dir;
    std::shared_ptr<SqliteDocumentServer> store;
    std::unique_ptr<LocalPaymentGateway> gateway;
};

// The signature covers bytes, not meaning, so the text is compared exactly. A space, another key
// order or a quoted amount would give other bytes, and signatures made earlier would no longer
// match.
TEST_F(LocalPaymentGatewayTest, SignsCompactJsonWithItsKeysInOrder)
{
    EXPECT_EQ(
        LocalPaymentGateway::signedMessage(u"order_a"_s, u"pay_b"_s, kAmount, u"captured"_s),
        QByteArrayLiteral(
            R"({"orderId":"order_a","paymentId":"pay_b","amountPaise":31000,"status":"captured"})"));
}

// What the browser brings back to "/pay/confirm", honest or not: only the gateway's own
// signature over this order's own payment and amount may confirm.
TEST_F(LocalPaymentGatewayTest, VerifiesOnlyTheGatewaysOwnSignatureOverTheOrdersPayment)
{
    // Both orders have the same amount and intent, so a swapped payment or signature can be told
    // apart by the ids alone.
    const GatewayCapture mine = paid();
    const GatewayCapture other = paid();
    const GatewayOrder cancelled = order();
    ASSERT_TRUE(runTask(gateway->cancel(cancelled.orderId)));
    const GatewayOrder unpaid = order();
    // The gateway's real key, so that cases signed with it must be refused for what the message
    // says or for the state of the order, not for a bad signature.
    const SigningKey key = gatewayKey();
    // A payment id of the right shape that the gateway never made.
    const QString madeUp = u"pay_AAAAAAAAAAAAAAAAAAAAAA"_s;
    // The bit is flipped in the decoded bytes. In the text, the last of 86 characters carries four
    // bits that belong to no byte, so an edit there could leave the signature unchanged.
    QByteArray flipped = QByteArray::fromBase64(mine.signature.toLatin1(), kUrlSafe);
    flipped[5] = char(flipped[5] ^ 0x01);

    struct Case
    {
        const char *name;
        GatewayCapture brought;
        bool verifies;
    };
    // The two honest captures show that the refusals come from what was altered. In the last case,
    // "order_x/../.." resolved as a path under the collection would climb out and come back down
    // to mine's own order, whose payment and signature are genuine; the id must be refused all the
    // same.
    const Case cases[] = {
        {"its own capture", mine, true},
        {"the other order's own capture", other, true},
        {"a forged signature",
         {mine.orderId, mine.paymentId,
          QString::fromLatin1(QByteArray(64, 'x').toBase64(kUrlSafe))},
         false},
        {"one bit of the signature changed",
         {mine.orderId, mine.paymentId, QString::fromLatin1(flipped.toBase64(kUrlSafe))},
         false},
        {"no signature", {mine.orderId, mine.paymentId, QString()}, false},
        {"another order's payment with its signature",
         {mine.orderId, other.paymentId, other.signature},
         false},
        {"another order's signature", {mine.orderId, mine.paymentId, other.signature}, false},
        {"a changed amount",
         {mine.orderId, mine.paymentId, signedBy(key, mine.orderId, mine.paymentId, 100)},
         false},
        {"a status other than captured",
         {mine.orderId, mine.paymentId,
          signedBy(key, mine.orderId, mine.paymentId, kAmount, u"created"_s)},
         false},
        {"a cancelled order",
         {cancelled.orderId, madeUp, signedBy(key, cancelled.orderId, madeUp, kAmount)},
         false},
        {"a never captured order",
         {unpaid.orderId, madeUp, signedBy(key, unpaid.orderId, madeUp, kAmount)},
         false},
        {"another installation's key",
         {mine.orderId, mine.paymentId,
          signedBy(SigningKey::generate(), mine.orderId, mine.paymentId, kAmount)},
         false},
        {"an id that walks out of the collection",
         {u"order_x/../../local_gateway_orders/"_s + mine.orderId, mine.paymentId, mine.signature},
         false},
    };
    for (const Case &c : cases) {
        // All cases share one EXPECT line, so the name tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifies(c.brought), c.verifies);
    }
}

TEST_F(LocalPaymentGatewayTest, AnswersOnlyCapturedPaymentsWithTheirOrderAndAmount)
{
    const GatewayCapture mine = paid(kAmount);
    // A different amount, so an answer taken from the wrong order would show.
    const GatewayCapture other = paid(1000);
    // The refused cancel comes before the lookups, which must still find the payment captured.
    ASSERT_FALSE(runTask(gateway->cancel(mine.orderId)));

    struct Case
    {
        const char *name;
        QString paymentId;
        // Without a value the lookup must find nothing, and the amount beside it is not read.
        std::optional<QString> orderId;
        qint64 amountPaise;
    };
    const Case cases[] = {
        {"a captured payment", mine.paymentId, mine.orderId, kAmount},
        {"another captured payment", other.paymentId, other.orderId, 1000},
        {"a payment id never made", u"pay_AAAAAAAAAAAAAAAAAAAAAA"_s, std::nullopt, 0},
        {"an order id in place of a payment id", mine.orderId, std::nullopt, 0},
        {"an empty id", QString(), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GatewayPayment> found = runTask(gateway->payment(c.paymentId));
        // Once both are known to agree, a found payment also means that c.orderId can be
        // dereferenced.
        ASSERT_EQ(found.has_value(), c.orderId.has_value());
        if (found) {
            EXPECT_EQ(found->orderId, *c.orderId);
            EXPECT_EQ(found->amountPaise, c.amountPaise);
            EXPECT_TRUE(found->captured);
        }
    }
}

// The checkout's button may be pressed twice, or in two tabs at once; the order is paid once.
TEST_F(LocalPaymentGatewayTest, CapturesAnOrderOnce)
{
    const GatewayOrder opened = order();
    const std::optional<GatewayCapture> first = runTask(gateway->capture(opened.orderId));
    // A repeated capture is answered with the first payment, not with an empty result or a new
    // payment id.
    const std::optional<GatewayCapture> second = runTask(gateway->capture(opened.orderId));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->paymentId, first->paymentId);
    EXPECT_EQ(second->signature, first->signature);
    EXPECT_TRUE(verifies(*first));

    const GatewayOrder raced = order();
    const GatewayOrder racedCancel = order();
    // Works on the same store and key file as the fixture's gateway, which can therefore check its
    // signatures. It opens no orders itself, so it gets no checkout address.
    LocalPaymentGateway late({std::make_shared<LateReadsServer>(store), keyFile(), QUrl()});
    // startTask returns while the task is still under way, so all four calls overlap. The order of
    // these lines matters: the cancel is started before the capture that competes with it.
    const auto one = startTask(late.capture(raced.orderId));
    const auto two = startTask(late.capture(raced.orderId));
    const auto cancelling = startTask(late.cancel(racedCancel.orderId));
    const auto capturing = startTask(late.capture(racedCancel.orderId));
    ASSERT_TRUE(waitUntil(
        [&] { return one->done() && two->done() && cancelling->done() && capturing->done(); }));
    const std::optional<GatewayCapture> oneCapture = one->result();
    const std::optional<GatewayCapture> twoCapture = two->result();
    ASSERT_TRUE(oneCapture && twoCapture);
    // Whichever capture loses the race must hand back the winner's payment instead of one of its
    // own.
    EXPECT_EQ(oneCapture->paymentId, twoCapture->paymentId);
    EXPECT_TRUE(verifies(*twoCapture));
    // The cancel read first and committed first: the capture that read the same order finds it
    // cancelled on its second look and pays nothing.
    EXPECT_TRUE(cancelling->result());
    EXPECT_FALSE(capturing->result().has_value());
}

TEST_F(LocalPaymentGatewayTest, CancelsOnlyAnUnpaidOrder)
{
    const GatewayOrder opened = order();
    EXPECT_TRUE(runTask(gateway->cancel(opened.orderId)));
    EXPECT_TRUE(runTask(gateway->cancel(opened.orderId))) << "a second cancel is the same";
    EXPECT_FALSE(runTask(gateway->capture(opened.orderId)).has_value())
        << "a cancelled checkout pays nothing";

    const GatewayCapture captured = paid();
    EXPECT_FALSE(runTask(gateway->cancel(captured.orderId)));
    EXPECT_TRUE(verifies(captured)) << "a paid order stays paid";

    // An id of the right shape that names no order gets a plain negative answer, not an exception.
    EXPECT_FALSE(runTask(gateway->cancel(u"order_AAAAAAAAAAAAAAAAAAAAAA"_s)));
    EXPECT_FALSE(runTask(gateway->capture(u"order_AAAAAAAAAAAAAAAAAAAAAA"_s)).has_value());
}

// Each call has one bad argument beside a good one, and zero is tried as the edge of the allowed
// amounts. The exception is thrown inside the task and reaches the test through runTask.
TEST_F(LocalPaymentGatewayTest, RefusesAnOrderWithoutAnAmountOrIntent)
{
    EXPECT_THROW(runTask(gateway->createOrder(u"intent-1"_s, 0)), ArgumentError);
    EXPECT_THROW(runTask(gateway->createOrder(u"intent-1"_s, -100)), ArgumentError);
    EXPECT_THROW(runTask(gateway->createOrder(QString(), kAmount)), ArgumentError);
}

// A restart between the checkout and "/pay/confirm" must not lose the payment or change the key.
TEST_F(LocalPaymentGatewayTest, KeepsOrdersPaymentsAndKeyOverARestart)
{
    const GatewayCapture captured = paid();
    const GatewayOrder pending = order();
    // Both objects are built anew, so whatever is found from here on came from the files in the
    // folder.
    open();
    // Needs the order's record and the old key together; losing either would make this false.
    EXPECT_TRUE(verifies(captured));
    const std::optional<GatewayPayment> found = runTask(gateway->payment(captured.paymentId));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->orderId, captured.orderId);
    EXPECT_EQ(found->amountPaise, kAmount);
    // Capturing a paid order after the restart must return the stored payment, just as it does
    // within one run.
    const std::optional<GatewayCapture> again = runTask(gateway->capture(captured.orderId));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->paymentId, captured.paymentId);
    EXPECT_EQ(again->signature, captured.signature);
    // An order still open at the restart can be paid afterwards.
    const std::optional<GatewayCapture> late = runTask(gateway->capture(pending.orderId));
    ASSERT_TRUE(late);
    EXPECT_TRUE(verifies(*late));
}

TEST_F(LocalPaymentGatewayTest, MakesDistinctIdsAndCheckoutsOnItsOrigin)
{
    std::set<QString> orderIds;
    std::set<QString> paymentIds;
    for (int i = 0; i < 300; ++i) {
        const GatewayOrder opened = order();
        EXPECT_EQ(opened.checkoutUrl.scheme(), u"http"_s);
        EXPECT_EQ(opened.checkoutUrl.host(), u"127.0.0.1"_s);
        EXPECT_EQ(opened.checkoutUrl.port(), 4567);
        EXPECT_EQ(QUrlQuery(opened.checkoutUrl).queryItemValue(u"order"_s), opened.orderId);
        // insert reports false in second when the id is already in the set, so a repeat among the
        // 300 orders fails here.
        EXPECT_TRUE(orderIds.insert(opened.orderId).second) << opened.orderId.toStdString();
        const std::optional<GatewayCapture> captured = runTask(gateway->capture(opened.orderId));
        ASSERT_TRUE(captured);
        EXPECT_TRUE(paymentIds.insert(captured->paymentId).second);
    }
}

TEST(LocalPaymentGatewayKeyTest, EachInstallationSignsWithItsOwnKey)
{
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    auto storeOf = [](const QTemporaryDir &dir) {
        return std::make_shared<SqliteDocumentServer>(dir.filePath(u"documents.sqlite"_s));
    };
    LocalPaymentGateway one({storeOf(first), first.filePath(u"gateway.key"_s), QUrl()});
    LocalPaymentGateway two({storeOf(second), second.filePath(u"gateway.key"_s), QUrl()});
    const GatewayOrder opened = runTask(one.createOrder(u"intent-1"_s, kAmount));
    const std::optional<GatewayCapture> captured = runTask(one.capture(opened.orderId));
    ASSERT_TRUE(captured);
    EXPECT_NE(SigningKey::loadOrCreate(first.filePath(u"gateway.key"_s)).publicKey(),
              SigningKey::loadOrCreate(second.filePath(u"gateway.key"_s)).publicKey());
    EXPECT_TRUE(runTask(one.verify(captured->orderId, captured->paymentId, captured->signature)));
    // The second gateway has neither this order in its store nor the key that signed it. The case
    // where the key alone is wrong is in the table of the verification test.
    EXPECT_FALSE(runTask(two.verify(captured->orderId, captured->paymentId, captured->signature)));
}

} // namespace
} // namespace parvelo::local_payment_gateway_test
