/*
 * Compares net receipts with the bill: 60000 received less 10000 refunded marks a 50000 bill paid.
 */
#include "backend/actions/payments/payment_status.h"

namespace parvelo {

QString tokenPaymentStatus(qint64 billPaise, const PaymentTotals &totals)
{
    const qint64 net = totals.receivedPaise - totals.refundedPaise;
    return billPaise > 0 && net >= billPaise ? QStringLiteral("paid") : QStringLiteral("unpaid");
}

} // namespace parvelo
