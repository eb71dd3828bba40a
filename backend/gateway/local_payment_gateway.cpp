/*
 * Plays a payment provider on top of the document store: it creates orders, captures or cancels
 * them, and signs and verifies payments. An order starts as created and moves once, to captured or
 * to cancelled. Capture and cancel read the order, then commit on condition that it has not
 * changed since, and start over when they lose a race. A capture writes a payment document that
 * names the order, while the order names the payment; verify() and payment() accept a payment only
 * when both agree. Signatures are computed on demand from stored values, not saved.
 */
#include "backend/gateway/local_payment_gateway.h"

#include "backend/auth/id_token.h"
#include "backend/auth/sodium_init.h"
#include "models/payments/local_gateway_schema.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/store/document_server.h"
#include "platform/store/field_value.h"
#include "platform/store/store_exception.h"

#include <QUrlQuery>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

namespace Schema = LocalGatewaySchema;

// A capture that loses a race re-reads the order; past a few rounds something else is wrong.
constexpr int kCaptureRounds = 4;

// The identity behind every read and commit here; the gateway acts as administrator rather than as
// the user who pays.
CallerIdentity gatewayCaller()
{
    CallerIdentity caller;
    caller.administrator = true;
    return caller;
}

// Ids come from the secure source: a guessable payment id would let one browser confirm
// another's payment.
QString newGatewayId(QStringView prefix)
{
    // 16 random bytes give 22 characters after the prefix.
    return prefix.toString() + QString::fromLatin1(randomBase64Url(16));
}

Value stateValue(QStringView state)
{
    return Value(state.toString());
}

// The error codes that mean the documents were not as the commit expected. Capture and cancel read
// again after these; any other store error goes on to the caller.
bool lostRace(const StoreException &error)
{
    return error.code() == u"failed-precondition"_s || error.code() == u"aborted"_s
        || error.code() == u"already-exists"_s;
}

} // namespace

LocalPaymentGateway::LocalPaymentGateway(Settings settings)
    : _store(std::move(settings.store))
    , _key(SigningKey::loadOrCreate(settings.keyFile))
    , _origin(std::move(settings.origin))
{
    if (!_store)
        throw StateError(u"The payment gateway needs a document store."_s);
}

// The exact bytes that are signed. signatureOf() and verify() both build them here, so changing a
// key, the order of keys or the encoding makes signatures already handed out fail.
QByteArray LocalPaymentGateway::signedMessage(const QString &orderId, const QString &paymentId,
                                              qint64 amountPaise, const QString &status)
{
    // The message's own keys, apart from the documents' fields: a rename in the store must
    // never change what a signature covers. ValueMap keeps insertion order; encodeJson is compact.
    return encodeJson(Value(ValueMap {{u"orderId"_s, Value(orderId)},
                                      {u"paymentId"_s, Value(paymentId)},
                                      {u"amountPaise"_s, Value(amountPaise)},
                                      {u"status"_s, Value(status)}}));
}

QString LocalPaymentGateway::signatureOf(const QString &orderId, const QString &paymentId,
                                         qint64 amountPaise) const
{
    // The status signed is always the captured one, so a signature stands for a completed payment
    // and not for an open order.
    const QByteArray signature = _key.sign(
        signedMessage(orderId, paymentId, amountPaise, Schema::State::captured.toString()));
    return QString::fromLatin1(signature.toBase64(kBase64Url));
}

QCoro::Task<GatewayOrder> LocalPaymentGateway::createOrder(QString intentId, qint64 amountPaise)
{
    // In a coroutine this exception reaches the caller when the task is awaited. An amount of 0 is
    // refused, 1 paise is accepted.
    if (intentId.isEmpty() || amountPaise <= 0)
        throw ArgumentError(u"An order needs an intent and an amount above zero."_s);
    const QString orderId = newGatewayId(Schema::orderPrefix);
    DocumentWrite order;
    order.kind = DocumentWrite::Kind::Set;
    order.path = Schema::orderPath(orderId);
    order.data
        = Value(ValueMap {{Schema::Field::intentId.toString(), Value(intentId)},
                          {Schema::Field::amountPaise.toString(), Value(amountPaise)},
                          {Schema::Field::state.toString(), stateValue(Schema::State::created)},
                          {Schema::Field::paymentId.toString(), Value(QString())},
                          {Schema::Field::createdAt.toString(), FieldValue::serverTimestamp()}});
    // If the id were already taken, the commit fails instead of overwriting another order.
    order.precondition = Precondition::missing();
    auto committing = _store->commit(gatewayCaller(), {order});
    co_await committing;
    // The address is handed out only after the commit, so the checkout page can find the order.
    co_return GatewayOrder {orderId, checkoutUrl(orderId)};
}

QUrl LocalPaymentGateway::checkoutUrl(const QString &orderId) const
{
    QUrl checkout = _origin;
    checkout.setPath(u"/gateway/checkout"_s);
    QUrlQuery query;
    query.addQueryItem(u"order"_s, orderId);
    checkout.setQuery(query);
    return checkout;
}

QCoro::Task<std::optional<LocalGatewayOrder>> LocalPaymentGateway::order(QString orderId)
{
    // The id can come from a browser, so its form is checked before it becomes part of a document
    // path.
    if (!Schema::isOrderId(orderId))
        co_return std::nullopt;
    auto reading = _store->batchGet(gatewayCaller(), {Schema::orderPath(orderId)});
    const std::vector<std::optional<StoredDocument>> read = co_await reading;
    if (!read.at(0))
        co_return std::nullopt;
    const Value &data = read.at(0)->data;
    const std::optional<qint64> amountPaise = data[Schema::Field::amountPaise].toInt();
    const Value &state = data[Schema::Field::state];
    // Starts as Created and is corrected below. A missing amount reads as 0 for a paid or
    // cancelled order, but a created order without one is reported as not found, since there would
    // be nothing to pay. An unknown state is not found either.
    LocalGatewayOrder found {orderId, amountPaise.value_or(0), LocalGatewayOrder::State::Created};
    if (state == stateValue(Schema::State::captured))
        found.state = LocalGatewayOrder::State::Paid;
    else if (state == stateValue(Schema::State::cancelled))
        found.state = LocalGatewayOrder::State::Cancelled;
    else if (state != stateValue(Schema::State::created) || !amountPaise)
        co_return std::nullopt;
    co_return found;
}

// Captures an order once and returns its payment with a signature. None means the order is
// unknown, cancelled or in an unknown state; running out of rounds throws.
QCoro::Task<std::optional<GatewayCapture>> LocalPaymentGateway::capture(QString orderId)
{
    if (!Schema::isOrderId(orderId))
        co_return std::nullopt;
    for (int round = 0; round < kCaptureRounds; ++round) {
        auto reading = _store->batchGet(gatewayCaller(), {Schema::orderPath(orderId)});
        const std::vector<std::optional<StoredDocument>> read = co_await reading;
        if (!read.at(0))
            co_return std::nullopt;
        const StoredDocument order = *read.at(0);
        const Value &state = order.data[Schema::Field::state];
        const qint64 amountPaise = order.data[Schema::Field::amountPaise].toInt().value_or(0);
        // Already captured, by an earlier call or by the winner of a race: the stored payment id
        // is signed again. Ed25519 signatures are deterministic, so the caller gets the same
        // signature as the first time.
        if (state == stateValue(Schema::State::captured)) {
            const QString paymentId = order.data[Schema::Field::paymentId].text();
            co_return GatewayCapture {orderId, paymentId,
                                      signatureOf(orderId, paymentId, amountPaise)};
        }
        if (state != stateValue(Schema::State::created))
            co_return std::nullopt;

        // Each round makes a fresh id. One from a lost round was never committed or returned, so
        // it can be dropped.
        const QString paymentId = newGatewayId(Schema::paymentPrefix);
        DocumentWrite paid;
        paid.kind = DocumentWrite::Kind::Update;
        paid.path = order.path;
        paid.data = Value(
            ValueMap {{Schema::Field::state.toString(), stateValue(Schema::State::captured)},
                      {Schema::Field::paymentId.toString(), Value(paymentId)},
                      {Schema::Field::capturedAt.toString(), FieldValue::serverTimestamp()}});
        // A second checkout tab capturing at once must not pay the order twice.
        paid.precondition = Precondition::updatedAt(order.updateTime);
        // The payment's side of the link, written in the same commit as the order's: verify()
        // needs both documents, so one without the other would leave a paid order that cannot be
        // confirmed.
        DocumentWrite payment;
        payment.kind = DocumentWrite::Kind::Set;
        payment.path = Schema::paymentPath(paymentId);
        payment.data
            = Value(ValueMap {{Schema::Field::orderId.toString(), Value(orderId)},
                              {Schema::Field::amountPaise.toString(), Value(amountPaise)}});
        payment.precondition = Precondition::missing();
        bool committed = false;
        try {
            auto committing = _store->commit(gatewayCaller(), {paid, payment});
            co_await committing;
            committed = true;
        } catch (const StoreException &error) {
            // After a lost race the next round reads the new state. If another tab paid first,
            // this call returns that tab's payment; if the order was cancelled, it returns none.
            if (!lostRace(error))
                throw;
        }
        if (committed)
            co_return GatewayCapture {orderId, paymentId,
                                      signatureOf(orderId, paymentId, amountPaise)};
    }
    // Reached after four lost rounds in a row.
    throw StateError(u"The order could not be captured. Please retry."_s);
}

// True when the order is cancelled, now or earlier; false when it is unknown or already captured.
// It retries in the same way as capture(), with the same number of rounds.
QCoro::Task<bool> LocalPaymentGateway::cancel(QString orderId)
{
    if (!Schema::isOrderId(orderId))
        co_return false;
    for (int round = 0; round < kCaptureRounds; ++round) {
        auto reading = _store->batchGet(gatewayCaller(), {Schema::orderPath(orderId)});
        const std::vector<std::optional<StoredDocument>> read = co_await reading;
        if (!read.at(0))
            co_return false;
        const StoredDocument order = *read.at(0);
        const Value &state = order.data[Schema::Field::state];
        if (state == stateValue(Schema::State::cancelled))
            co_return true;
        if (state != stateValue(Schema::State::created))
            co_return false;
        DocumentWrite cancelled;
        cancelled.kind = DocumentWrite::Kind::Update;
        cancelled.path = order.path;
        cancelled.data = Value(
            ValueMap {{Schema::Field::state.toString(), stateValue(Schema::State::cancelled)}});
        // A capture committed since the read wins: a paid order is never cancelled.
        cancelled.precondition = Precondition::updatedAt(order.updateTime);
        bool committed = false;
        try {
            auto committing = _store->commit(gatewayCaller(), {cancelled});
            co_await committing;
            committed = true;
        } catch (const StoreException &error) {
            if (!lostRace(error))
                throw;
        }
        // Without a commit the loop reads again. If a capture won, the next round sees a state
        // other than created and returns false.
        if (committed)
            co_return true;
    }
    throw StateError(u"The order could not be cancelled. Please retry."_s);
}

// Checks the documents before the signature. Bad ids, missing documents and mismatches give false,
// whereas store errors are thrown.
QCoro::Task<bool> LocalPaymentGateway::verify(QString orderId, QString paymentId, QString signature)
{
    if (!Schema::isOrderId(orderId) || !Schema::isPaymentId(paymentId))
        co_return false;
    // A signature that does not decode to 64 bytes is turned down later by SigningKey::verify().
    const QByteArray signatureBytes = QByteArray::fromBase64(signature.toLatin1(), kBase64Url);
    // Results come back in the order asked for: the order document at 0, the payment at 1.
    auto reading = _store->batchGet(gatewayCaller(),
                                    {Schema::orderPath(orderId), Schema::paymentPath(paymentId)});
    const std::vector<std::optional<StoredDocument>> read = co_await reading;
    if (!read.at(0) || !read.at(1))
        co_return false;
    const Value &order = read.at(0)->data;
    const Value &payment = read.at(1)->data;
    // The order and the payment must name each other: a real payment of another order,
    // signed rightly, confirms nothing here.
    if (order[Schema::Field::state] != stateValue(Schema::State::captured)
        || order[Schema::Field::paymentId] != Value(paymentId)
        || payment[Schema::Field::orderId] != Value(orderId))
        co_return false;
    // The amount comes from the stored order, not from the caller. If the order holds 49900 paise,
    // a signature made over 50000 does not verify.
    const std::optional<qint64> amountPaise = order[Schema::Field::amountPaise].toInt();
    if (!amountPaise)
        co_return false;
    co_return _key.verify(
        signedMessage(orderId, paymentId, *amountPaise, Schema::State::captured.toString()),
        signatureBytes);
}

// Looks up a payment by its id alone. It takes two reads, because the order's path is known only
// from the payment document.
QCoro::Task<std::optional<GatewayPayment>> LocalPaymentGateway::payment(QString paymentId)
{
    if (!Schema::isPaymentId(paymentId))
        co_return std::nullopt;
    auto readingPayment = _store->batchGet(gatewayCaller(), {Schema::paymentPath(paymentId)});
    const std::vector<std::optional<StoredDocument>> payments = co_await readingPayment;
    if (!payments.at(0) || !payments.at(0)->data[Schema::Field::orderId].isText())
        co_return std::nullopt;
    const QString orderId = payments.at(0)->data[Schema::Field::orderId].text();
    // The stored order id is checked like one from outside before a path is built from it.
    if (!Schema::isOrderId(orderId))
        co_return std::nullopt;
    auto readingOrder = _store->batchGet(gatewayCaller(), {Schema::orderPath(orderId)});
    const std::vector<std::optional<StoredDocument>> orders = co_await readingOrder;
    if (!orders.at(0))
        co_return std::nullopt;
    const Value &order = orders.at(0)->data;
    const std::optional<qint64> amountPaise = order[Schema::Field::amountPaise].toInt();
    // The same mutual link that verify() demands: the order must be captured and name this very
    // payment, or the payment counts as not found.
    if (order[Schema::Field::state] != stateValue(Schema::State::captured)
        || order[Schema::Field::paymentId] != Value(paymentId) || !amountPaise)
        co_return std::nullopt;
    // The amount is the order's own, and true is justified because the check above let only
    // captured orders through.
    co_return GatewayPayment {orderId, *amountPaise, true};
}

} // namespace parvelo
