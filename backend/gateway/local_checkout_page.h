#pragma once

#include "platform/http/http_message.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace parvelo {

class LocalPaymentGateway;
class SqliteDocumentServer;

/// The local payment gateway's checkout, where the browser pays an order: the page
/// "/gateway/checkout?order=<orderId>" with its script and style, and three POSTs of the page:
/// "/gateway/checkout/order" {orderId} → {orderId, amountPaise, state}, "/gateway/checkout/pay"
/// {orderId} → {orderId, paymentId, signature} and "/gateway/checkout/cancel" {orderId} →
/// {cancelled: true}. Paid, the page sends the browser back to "/pay.html" with the payment;
/// cancelled, to "/pay.html?cancelled=1".
class LocalCheckoutPage final
{
public:
    static constexpr QByteArrayView kPagePath = "/gateway/checkout";
    static constexpr QByteArrayView kScriptPath = "/gateway/checkout/local_checkout_page.js";
    static constexpr QByteArrayView kStylePath = "/gateway/checkout/local_checkout_page.css";
    static constexpr QByteArrayView kOrderPath = "/gateway/checkout/order";
    static constexpr QByteArrayView kPayPath = "/gateway/checkout/pay";
    static constexpr QByteArrayView kCancelPath = "/gateway/checkout/cancel";

    /// With `durableStore`, an answer read from the store's open commit group waits until that
    /// group is on disk. An answer under way keeps the gateway, not the page.
    LocalCheckoutPage(std::shared_ptr<LocalPaymentGateway> gateway,
                      std::shared_ptr<SqliteDocumentServer> durableStore);

    /// Whether `path` belongs to this page.
    static bool serves(QByteArrayView path);
    /// `origin` is the host's own ("http://127.0.0.1:<port>").
    QCoro::Task<HttpResponse> handle(HttpRequest request, QByteArray origin);

private:
    static QCoro::Task<HttpResponse> answer(std::shared_ptr<LocalPaymentGateway> gateway,
                                            std::shared_ptr<SqliteDocumentServer> durableStore,
                                            QByteArray path, QString orderId);
    static QCoro::Task<HttpResponse> gatewayAnswer(std::shared_ptr<LocalPaymentGateway> gateway,
                                                   QByteArray path, QString orderId);

    std::shared_ptr<LocalPaymentGateway> _gateway;
    std::shared_ptr<SqliteDocumentServer> _durableStore;
    QByteArray _page;
    QByteArray _script;
    QByteArray _style;
};

} // namespace parvelo
