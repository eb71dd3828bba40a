/*
 * Turns an account's bill and totals into the payment lines of a printed slip. fromAccount checks
 * the totals again before they are used, while unavailable builds a summary without totals.
 * Missing totals mean that the payment state is unknown, not that nothing was paid, so the amounts
 * derived from them are then none and the slip asks for a check at the counter.
 * consultationReceiptLines gives a two-line form for the plainest paid case and otherwise falls
 * back to receiptLines.
 */
#include "models/payments/token_payment_summary.h"

#include "models/billing/billing.h"
#include "models/payments/payment_ledger.h"
#include "platform/errors.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

TokenPaymentSummary::TokenPaymentSummary(qint64 amountPaise, bool hasBillTotal,
                                         std::optional<PaymentTotals> totals, bool canCollect)
    : _amountPaise(amountPaise)
    , _hasBillTotal(hasBillTotal)
    , _totals(totals)
    , _canCollect(canCollect)
{
    // A slip must never print a bill total that the ledger itself would refuse.
    if (amountPaise < 0 || amountPaise > kMaxAmountPaise)
        throw FormatError(u"भुगतान खाते की राशि सही नहीं है।"_s);
}

TokenPaymentSummary TokenPaymentSummary::fromAccount(const PaymentAccountView &view)
{
    if (view.needsFeeFinalization())
        throw FormatError(PaymentText::needsFeeFinalization);
    const qint64 amount = view.amountPaise();
    // Tested ahead of the totals, so a bad bill amount is reported before any fault in them.
    if (amount < 0 || amount > kMaxAmountPaise)
        throw FormatError(PaymentText::badAmount);
    std::optional<PaymentTotals> totals;
    const ValueMap fields = view.totals().fields();
    if (view.totals().revision != 0) {
        // fromData insists on a schema version that fields() does not carry, so it is added before
        // the totals go through the stored-document checks again.
        ValueMap stored {{u"schemaVersion"_s, 1}};
        for (const auto &[key, value] : fields)
            stored.insert(key, value);
        totals = PaymentTotals::fromData(Value(std::move(stored)));
    } else {
        // fromData refuses revision 0, so an account without entries is checked by hand: each
        // field, the revision included, must be 0.
        for (const auto &[key, value] : fields) {
            if (value != Value(0))
                throw FormatError(PaymentText::unrecordedNonzero);
        }
        totals = PaymentTotals::zero();
        // Marked paid, but no receipt proves it: the slip must send staff to check.
        if (view.legacyPaid() && amount > 0)
            totals.reset();
    }
    return TokenPaymentSummary(amount, true, totals, view.canCollect());
}

TokenPaymentSummary TokenPaymentSummary::unavailable(qint64 amountPaise, bool hasBillTotal)
{
    // Collection stays open here, so the slip shows the verification line without also saying that
    // collection is closed.
    return TokenPaymentSummary(amountPaise, hasBillTotal, std::nullopt, true);
}

std::optional<qint64> TokenPaymentSummary::creditPaise() const
{
    if (!_totals)
        return std::nullopt;
    // With 100000 received, 20000 refunded and a bill of 50000, the credit is 30000; an underpaid
    // bill gives 0, not a negative credit.
    return std::max<qint64>(0, _totals->receivedPaise - _totals->refundedPaise - _amountPaise);
}

std::optional<qint64> TokenPaymentSummary::balancePaise() const
{
    // A closed account has no balance to ask for, so the result is none and not 0, which would
    // read as fully paid.
    if (!_totals || !_canCollect)
        return std::nullopt;
    return std::max<qint64>(0, _amountPaise - (_totals->receivedPaise - _totals->refundedPaise));
}

QStringList TokenPaymentSummary::receiptLines() const
{
    QStringList lines;
    const auto money = [&lines](const QString &label, qint64 paise) {
        lines.append(label + paymentMoney(paise));
    };
    if (_hasBillTotal)
        money(u"BILLED: Rs. "_s, _amountPaise);
    if (!_totals) {
        lines.append(u"PAYMENT VERIFICATION REQUIRED - CHECK AT COUNTER"_s);
    } else {
        const PaymentTotals &t = *_totals;
        const qint64 net = t.receivedPaise - t.refundedPaise;
        money(u"CASH RECEIVED: Rs. "_s, t.cashReceivedPaise);
        money(u"UPI RECEIVED: Rs. "_s, t.upiReceivedPaise);
        const std::pair<QString, qint64> whenAboveZero[] = {
            {u"ONLINE RECEIVED: Rs. "_s, t.onlineReceivedPaise},
            {u"CASH REFUNDED: Rs. "_s, t.cashRefundedPaise},
            {u"UPI REFUNDED: Rs. "_s, t.upiRefundedPaise},
            {u"ONLINE REFUNDED: Rs. "_s, t.onlineRefundedPaise},
            {u"TOTAL REFUNDED: Rs. "_s, t.refundedPaise},
        };
        for (const auto &[label, paise] : whenAboveZero) {
            if (paise > 0)
                money(label, paise);
        }
        money(u"NET RECEIVED: Rs. "_s, net);
        const qint64 balance = std::max<qint64>(0, _amountPaise - net);
        if (_canCollect)
            money(u"BALANCE DUE: Rs. "_s, balance);
        // creditPaise() is none only without totals, and this branch has them, so the dereference
        // holds.
        if (const qint64 credit = *creditPaise(); credit > 0)
            money(u"CREDIT: Rs. "_s, credit);
        if (_canCollect) {
            // The zero bill comes first because its balance is 0 too and would print as PAID. A
            // fully refunded bill has a net of 0 and so counts as UNPAID.
            if (_amountPaise == 0)
                lines.append(u"STATUS: FREE / NO CHARGE"_s);
            else if (balance == 0)
                lines.append(u"STATUS: PAID"_s);
            else if (net == 0)
                lines.append(u"STATUS: UNPAID"_s);
            else
                lines.append(u"STATUS: PARTLY PAID"_s);
        }
    }
    if (!_canCollect)
        lines.append(u"PAYMENT COLLECTION CLOSED"_s);
    return lines;
}

QStringList TokenPaymentSummary::consultationReceiptLines() const
{
    // The short form needs a known, open, nonzero bill that is paid exactly and has no refunds;
    // anything else needs the full breakdown.
    if (!_hasBillTotal || _amountPaise <= 0 || !_canCollect || !_totals
        || _totals->refundedPaise != 0
        || _totals->receivedPaise - _totals->refundedPaise != _amountPaise)
        return receiptLines();
    QString method;
    // The parts add up to the received sum, so one part equal to the bill means a single method
    // paid it all. A bill of 50000 split into 30000 cash and 20000 UPI matches none and gets the
    // full lines.
    if (_totals->cashReceivedPaise == _amountPaise)
        method = u"CASH"_s;
    else if (_totals->upiReceivedPaise == _amountPaise)
        method = u"UPI"_s;
    else if (_totals->onlineReceivedPaise == _amountPaise)
        method = u"ONLINE (RAZORPAY)"_s;
    else
        return receiptLines();
    return {u"CONSULTATION FEE: Rs. "_s + paymentMoney(_amountPaise) + u" RECEIVED"_s,
            u"METHOD: "_s + method};
}

} // namespace parvelo
