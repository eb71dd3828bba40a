#pragma once

#include <QtGlobal>

namespace parvelo {

/// The money totals of one payment account, in paise, as the back end keeps them. Received and
/// refunded are the sums of their cash, UPI and online parts; online means the payment gateway.
struct PaymentTotals
{
    qint64 revision = 0;
    qint64 receivedPaise = 0;
    qint64 refundedPaise = 0;
    qint64 cashReceivedPaise = 0;
    qint64 cashRefundedPaise = 0;
    qint64 upiReceivedPaise = 0;
    qint64 upiRefundedPaise = 0;
    qint64 onlineReceivedPaise = 0;
    qint64 onlineRefundedPaise = 0;

    /// An account without entries.
    static constexpr PaymentTotals zero() { return {}; }

    friend bool operator==(const PaymentTotals &, const PaymentTotals &) = default;
};

} // namespace parvelo
