#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// The stand-in payment gateway's own documents, read and written by the back end only:
/// `local_gateway_orders/{orderId}` (intentId, amountPaise, state, paymentId, createdAt,
/// capturedAt) and `local_gateway_payments/{paymentId}` (orderId, amountPaise), so that a payment
/// id alone finds its order.
namespace LocalGatewaySchema {

inline constexpr QStringView orders = u"local_gateway_orders";
inline constexpr QStringView payments = u"local_gateway_payments";
inline constexpr QStringView orderPrefix = u"order_";
inline constexpr QStringView paymentPrefix = u"pay_";

namespace Field {
inline constexpr QStringView intentId = u"intentId";
inline constexpr QStringView amountPaise = u"amountPaise";
inline constexpr QStringView state = u"state";
inline constexpr QStringView paymentId = u"paymentId";
inline constexpr QStringView orderId = u"orderId";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView capturedAt = u"capturedAt";
} // namespace Field

namespace State {
inline constexpr QStringView created = u"created";
inline constexpr QStringView captured = u"captured";
inline constexpr QStringView cancelled = u"cancelled";
} // namespace State

QString orderPath(const QString &orderId);
QString paymentPath(const QString &paymentId);

/// Ids the gateway makes: the prefix and 22 base64url characters (16 random bytes). Anything
/// else names no document of the gateway's, and never a path outside its collections.
bool isOrderId(QStringView id);
bool isPaymentId(QStringView id);

} // namespace LocalGatewaySchema

} // namespace parvelo
