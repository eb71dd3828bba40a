#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace parvelo {

/// An order the gateway opened for one payment intent, and where the browser pays it.
struct GatewayOrder
{
    QString orderId;
    QUrl checkoutUrl;
};

/// A payment as the gateway knows it.
struct GatewayPayment
{
    QString orderId;
    qint64 amountPaise = 0;
    bool captured = false;
};

/// What a payment gateway's client sits behind. The browser brings back an order id, a payment
/// id and a signature; the back end books nothing on that word alone: it asks `verify` and then
/// `payment` before it writes.
class PaymentGateway
{
public:
    virtual ~PaymentGateway() = default;

    /// Opens an order of `amountPaise` for the intent `intentId`.
    virtual QCoro::Task<GatewayOrder> createOrder(QString intentId, qint64 amountPaise) = 0;
    /// Where the browser pays the open order `orderId`: the address `createOrder` gave, again
    /// for a repeated request.
    virtual QUrl checkoutUrl(const QString &orderId) const = 0;
    /// Whether `signature` is the gateway's over this order and payment, and the payment is
    /// the order's.
    virtual QCoro::Task<bool> verify(QString orderId, QString paymentId, QString signature) = 0;
    /// The payment `paymentId`, or none when the gateway knows no such payment.
    virtual QCoro::Task<std::optional<GatewayPayment>> payment(QString paymentId) = 0;
};

} // namespace parvelo
