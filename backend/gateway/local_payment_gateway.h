#pragma once

#include "backend/auth/signing_key.h"
#include "backend/gateway/payment_gateway.h"

#include <QUrl>

#include <memory>

namespace parvelo {

class DocumentServer;

/// What the checkout hands back to the browser once an order is paid.
struct GatewayCapture
{
    QString orderId;
    QString paymentId;
    QString signature; // base64url Ed25519 over signedMessage()
};

/// An order as the checkout shows it.
struct LocalGatewayOrder
{
    enum class State { Created, Paid, Cancelled };

    QString orderId;
    qint64 amountPaise = 0;
    State state = State::Created;
};

/// The payment gateway played on the host's own loopback origin, so a booking can be paid with
/// nothing real charged. Orders and payments live in back-end-only documents of the document
/// store (`local_gateway_orders/{orderId}`, `local_gateway_payments/{paymentId}`): they survive
/// a restart with the intents that name them, and an order's capture commits in one transaction
/// beside no other file to keep in step. Payments are signed by the gateway's own key, a file in
/// the data folder apart from the ID-token key, so the two can never stand in for each other.
class LocalPaymentGateway final : public PaymentGateway
{
public:
    struct Settings
    {
        std::shared_ptr<DocumentServer> store;
        /// The gateway's key file; made on first use.
        QString keyFile;
        /// The host's loopback origin; checkout addresses are made on it.
        QUrl origin;
    };

    /// Throws StateError when the key file cannot be read or made.
    explicit LocalPaymentGateway(Settings settings);

    QCoro::Task<GatewayOrder> createOrder(QString intentId, qint64 amountPaise) override;
    QUrl checkoutUrl(const QString &orderId) const override;
    QCoro::Task<bool> verify(QString orderId, QString paymentId, QString signature) override;
    QCoro::Task<std::optional<GatewayPayment>> payment(QString paymentId) override;

    /// The order `orderId`, or none when the gateway made no such order.
    QCoro::Task<std::optional<LocalGatewayOrder>> order(QString orderId);
    /// Pays the order. A second capture of a paid order answers the same payment and signature,
    /// so a repeated click or a reloaded checkout never pays twice. None for an unknown or
    /// cancelled order.
    QCoro::Task<std::optional<GatewayCapture>> capture(QString orderId);
    /// Cancels an unpaid order; true when the order is (now or already) cancelled, false for an
    /// unknown or paid one.
    QCoro::Task<bool> cancel(QString orderId);

    /// The compact JSON that a payment's signature covers, its keys in this order.
    static QByteArray signedMessage(const QString &orderId, const QString &paymentId,
                                    qint64 amountPaise, const QString &status);

private:
    QString signatureOf(const QString &orderId, const QString &paymentId, qint64 amountPaise) const;

    std::shared_ptr<DocumentServer> _store;
    SigningKey _key;
    QUrl _origin;
};

} // namespace parvelo
