#pragma once

#include "models/payments/payment_ledger.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace parvelo {

/// What the loaded receipts of one day (or of one counter of it) add up to, in paise, by how
/// the money moved: cash, online (the gateway) and UPI, which takes every other method.
struct LedgerCashTotals
{
    qint64 cashReceived = 0;
    qint64 cashReturned = 0;
    qint64 upiReceived = 0;
    qint64 upiReturned = 0;
    qint64 onlineReceived = 0;
    qint64 onlineReturned = 0;

    /// Everything received less everything returned; negative when more went back.
    qint64 netPaise() const;
    /// The cash that should be in the drawer from these receipts alone.
    qint64 cashInHandPaise() const;
    /// Whether the online line is shown at all.
    bool hasOnline() const { return onlineReceived > 0 || onlineReturned > 0; }

    friend bool operator==(const LedgerCashTotals &, const LedgerCashTotals &) = default;
};

/// The counter of a receipt: its recorder's uid, "-" when the entry names none.
QString ledgerCounterOf(const PaymentReceipt &receipt);

/// Whether `receipt` was recorded at `counter`; none is every counter.
bool ledgerReceiptAtCounter(const PaymentReceipt &receipt, const std::optional<QString> &counter);

/// The sums of the receipts recorded at `counter` (none: all of them).
LedgerCashTotals ledgerCashTotals(const std::vector<PaymentReceipt> &receipts,
                                  const std::optional<QString> &counter = std::nullopt);

/// Every counter among `receipts` once, in the order of its first receipt in the list ("-"
/// included), so that narrowing to one never hides another from the choice.
QStringList ledgerCounters(const std::vector<PaymentReceipt> &receipts);

/// The counted cash less the cash in hand: negative when cash is missing from the drawer. None
/// for an empty text or one that is not a rupee amount ("12.345", "abc", "-5", "1e3"): the
/// count shows nothing until the amount reads as money.
std::optional<qint64> ledgerCashDifference(const QString &countedText,
                                           const LedgerCashTotals &totals);

} // namespace parvelo
