/*
 * Reads, writes and advances the running money totals of one account. fromData checks each stored
 * amount on its own and then the amounts against each other. fields gives back the same keys that
 * fromData reads, except the schema version, which a caller has to add. withEntry works on a copy
 * and returns the next state, so a refused entry leaves the current totals as they were.
 */
#include "models/payments/payment_totals.h"

#include "models/payments/payment_ledger.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Null counts as 0 only where nullIsZero is set; otherwise it is refused like a non-integer, a
// negative amount or one above the bound.
qint64 storedAmount(const Value &data, QStringView key, bool nullIsZero)
{
    const Value &value = data[key];
    if (nullIsZero && value.isNull())
        return 0;
    const std::optional<qint64> paise = value.toInt();
    if (!paise || *paise < 0 || *paise > PaymentTotals::kMaxTotalPaise)
        throw FormatError(PaymentText::badAmount);
    return *paise;
}

} // namespace

PaymentTotals PaymentTotals::fromData(const Value &data)
{
    if (data.isNull())
        return zero();
    PaymentTotals t;
    // A revision that is missing or not an integer becomes -1, which the consistency check below
    // refuses. The failure waits until the amounts are read, so a bad amount is reported first.
    t.revision = data[u"revision"].toInt().value_or(-1);
    t.receivedPaise = storedAmount(data, u"receivedPaise", false);
    t.refundedPaise = storedAmount(data, u"refundedPaise", false);
    t.cashReceivedPaise = storedAmount(data, u"cashReceivedPaise", false);
    t.cashRefundedPaise = storedAmount(data, u"cashRefundedPaise", false);
    t.upiReceivedPaise = storedAmount(data, u"upiReceivedPaise", false);
    t.upiRefundedPaise = storedAmount(data, u"upiRefundedPaise", false);
    // fields() leaves the online pair out when both are 0, so a missing value has to read as 0
    // here.
    t.onlineReceivedPaise = storedAmount(data, u"onlineReceivedPaise", true);
    t.onlineRefundedPaise = storedAmount(data, u"onlineRefundedPaise", true);
    const bool consistent = data[u"schemaVersion"].toNumber() == 1.0 && t.revision > 0
        && t.receivedPaise == t.cashReceivedPaise + t.upiReceivedPaise + t.onlineReceivedPaise
        && t.refundedPaise == t.cashRefundedPaise + t.upiRefundedPaise + t.onlineRefundedPaise
        && t.cashReceivedPaise >= t.cashRefundedPaise && t.upiReceivedPaise >= t.upiRefundedPaise
        && t.onlineReceivedPaise >= t.onlineRefundedPaise;
    if (!consistent)
        throw FormatError(PaymentText::badTotals);
    return t;
}

ValueMap PaymentTotals::fields() const
{
    ValueMap map {
        {u"revision"_s, revision},
        {u"receivedPaise"_s, receivedPaise},
        {u"refundedPaise"_s, refundedPaise},
        {u"cashReceivedPaise"_s, cashReceivedPaise},
        {u"cashRefundedPaise"_s, cashRefundedPaise},
        {u"upiReceivedPaise"_s, upiReceivedPaise},
        {u"upiRefundedPaise"_s, upiRefundedPaise},
    };
    if (onlineReceivedPaise != 0 || onlineRefundedPaise != 0) {
        map.insert(u"onlineReceivedPaise"_s, onlineReceivedPaise);
        map.insert(u"onlineRefundedPaise"_s, onlineRefundedPaise);
    }
    return map;
}

PaymentTotals PaymentTotals::withEntry(bool refund, QStringView method, qint64 amountPaise) const
{
    if (amountPaise < 1 || amountPaise > kMaxTotalPaise)
        throw FormatError(PaymentText::badAmount);
    PaymentTotals t = *this;
    qint64 *received = nullptr;
    qint64 *refunded = nullptr;
    if (method == u"cash") {
        received = &t.cashReceivedPaise;
        refunded = &t.cashRefundedPaise;
    } else if (method == u"upi") {
        received = &t.upiReceivedPaise;
        refunded = &t.upiRefundedPaise;
    } else if (method == kOnlinePaymentMethod) {
        received = &t.onlineReceivedPaise;
        refunded = &t.onlineRefundedPaise;
    } else {
        throw FormatError(PaymentText::unconfirmedReceipt);
    }
    qint64 &part = refund ? *refunded : *received;
    qint64 &sum = refund ? t.refundedPaise : t.receivedPaise;
    // Both sums stay inside the bound, so neither addition can overflow.
    if (part > kMaxTotalPaise - amountPaise || sum > kMaxTotalPaise - amountPaise)
        throw FormatError(PaymentText::badAmount);
    part += amountPaise;
    sum += amountPaise;
    // Refunds are held to their own method: with 50000 received and 20000 refunded in cash, a cash
    // refund of 30001 fails even when UPI receipts would cover it.
    if (*refunded > *received)
        throw FormatError(PaymentText::badTotals);
    t.revision += 1;
    return t;
}

} // namespace parvelo
