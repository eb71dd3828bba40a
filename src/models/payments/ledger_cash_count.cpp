/*
 * Sums payment receipts by method and direction, for one counter or for all, and compares the cash
 * with a typed count. A counter is the uid of whoever recorded the receipt, and ledgerCounterOf()
 * is the one place that says so. Refunds are summed separately and subtracted only when a net
 * figure is asked for.
 */
#include "models/payments/ledger_cash_count.h"

#include "platform/errors.h"

#include <algorithm>

namespace parvelo {

// With 50000 paise received in cash, 20000 by UPI and 10000 returned in cash, the net is 60000 but
// the cash in hand is 40000.
qint64 LedgerCashTotals::netPaise() const
{
    return cashReceived + upiReceived + onlineReceived - cashReturned - upiReturned
        - onlineReturned;
}

qint64 LedgerCashTotals::cashInHandPaise() const
{
    return cashReceived - cashReturned;
}

QString ledgerCounterOf(const PaymentReceipt &receipt)
{
    return receipt.actorUid();
}

bool ledgerReceiptAtCounter(const PaymentReceipt &receipt, const std::optional<QString> &counter)
{
    // No counter means no filter, so receipts of every counter pass.
    return !counter || ledgerCounterOf(receipt) == *counter;
}

LedgerCashTotals ledgerCashTotals(const std::vector<PaymentReceipt> &receipts,
                                  const std::optional<QString> &counter)
{
    LedgerCashTotals totals;
    for (const PaymentReceipt &receipt : receipts) {
        if (!ledgerReceiptAtCounter(receipt, counter))
            continue;
        const bool refund = receipt.isRefund();
        const qint64 amount = receipt.amountPaise();
        const QString &method = receipt.method();
        // Any method other than cash and online lands in the UPI sums, so a new method needs its
        // own branch here.
        if (method == u"cash")
            (refund ? totals.cashReturned : totals.cashReceived) += amount;
        else if (method == kOnlinePaymentMethod)
            (refund ? totals.onlineReturned : totals.onlineReceived) += amount;
        else
            (refund ? totals.upiReturned : totals.upiReceived) += amount;
    }
    return totals;
}

QStringList ledgerCounters(const std::vector<PaymentReceipt> &receipts)
{
    QStringList counters;
    for (const PaymentReceipt &receipt : receipts) {
        const QString counter = ledgerCounterOf(receipt);
        // Keeps each counter once, in the order of its first receipt.
        if (!counters.contains(counter))
            counters.append(counter);
    }
    return counters;
}

std::optional<qint64> ledgerCashDifference(const QString &countedText,
                                           const LedgerCashTotals &totals)
{
    // A blank count means not counted yet, which differs from a difference of 0.
    if (countedText.trimmed().isEmpty())
        return std::nullopt;
    try {
        // Negative when cash is short: 38000 paise counted against 40000 in hand gives -2000.
        return parsePaymentPaise(countedText) - totals.cashInHandPaise();
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

} // namespace parvelo
