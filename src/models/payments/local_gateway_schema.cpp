/*
 * Builds the document paths of the gateway's orders and payments and tells whether an id has the
 * shape the gateway gives its own. The path builders check nothing, so an id from outside has to
 * pass its check first.
 */
#include "models/payments/local_gateway_schema.h"

namespace parvelo {

namespace LocalGatewaySchema {

namespace {

// 16 random bytes in base64url without padding.
constexpr qsizetype kRandomLength = 22;

bool isGatewayId(QStringView id, QStringView prefix)
{
    // "order_" makes 28 characters in all, "pay_" 26.
    if (!id.startsWith(prefix) || id.size() != prefix.size() + kRandomLength)
        return false;
    for (const QChar c : id.mid(prefix.size())) {
        const bool urlSafe = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!urlSafe)
            return false;
    }
    return true;
}

} // namespace

QString orderPath(const QString &orderId)
{
    return orders.toString() + u'/' + orderId;
}

QString paymentPath(const QString &paymentId)
{
    return payments.toString() + u'/' + paymentId;
}

bool isOrderId(QStringView id)
{
    return isGatewayId(id, orderPrefix);
}

bool isPaymentId(QStringView id)
{
    return isGatewayId(id, paymentPrefix);
}

} // namespace LocalGatewaySchema

} // namespace parvelo
