#pragma once

#include "platform/value.h"

#include <QStringView>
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

    /// The largest amount an account holds in any of its totals.
    static constexpr qint64 kMaxTotalPaise = 999'999'999'999;

    /// An account without entries.
    static constexpr PaymentTotals zero() { return {}; }

    /// The totals of a stored account document; null (no account) gives zero(). Fails with a
    /// FormatError: a missing or out-of-range amount before a wrong schema, revision or sum.
    static PaymentTotals fromData(const Value &data);
    /// The stored amounts with the revision; the online pair only when either is not 0.
    ValueMap fields() const;

    /// These totals after one more entry: the revision and the entry's method and operation
    /// grow. `method` is "cash", "upi" or "razorpay"; fails with a FormatError for any other
    /// method or an amount outside 1 to kMaxTotalPaise, and when a total would pass it.
    PaymentTotals withEntry(bool refund, QStringView method, qint64 amountPaise) const;

    friend bool operator==(const PaymentTotals &, const PaymentTotals &) = default;
};

} // namespace parvelo
