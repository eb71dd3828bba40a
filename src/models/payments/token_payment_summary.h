#pragma once

#include "models/payments/payment_totals.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace parvelo {

class PaymentAccountView;

/// What a token slip says about a bill's payment: the bill total, the account's totals when
/// they could be verified, and whether the counter may still collect.
class TokenPaymentSummary final
{
public:
    /// The largest bill total a summary accepts.
    static constexpr qint64 kMaxAmountPaise = 999'999'999'999;

    /// Fails with a FormatError when the amount is outside 0 to kMaxAmountPaise.
    TokenPaymentSummary(qint64 amountPaise, bool hasBillTotal, std::optional<PaymentTotals> totals,
                        bool canCollect);

    /// From a loaded account. Fails with a FormatError for an account whose fee still needs
    /// confirming, an amount out of range, or totals that are not a valid account; a token
    /// marked paid without any receipt gives a summary without totals.
    static TokenPaymentSummary fromAccount(const PaymentAccountView &view);

    /// For a slip printed while the ledger cannot be read: no totals, collection open.
    static TokenPaymentSummary unavailable(qint64 amountPaise, bool hasBillTotal = true);

    qint64 amountPaise() const { return _amountPaise; }
    bool hasBillTotal() const { return _hasBillTotal; }
    /// None when the payment state could not be verified.
    const std::optional<PaymentTotals> &totals() const { return _totals; }
    bool canCollect() const { return _canCollect; }

    /// None without totals.
    std::optional<qint64> creditPaise() const;
    /// None without totals or once collection is closed.
    std::optional<qint64> balancePaise() const;

    /// The slip's money lines.
    QStringList receiptLines() const;
    /// Two lines for a consultation fee paid in full by one method with nothing refunded;
    /// otherwise the receiptLines.
    QStringList consultationReceiptLines() const;

private:
    qint64 _amountPaise = 0;
    bool _hasBillTotal = true;
    std::optional<PaymentTotals> _totals;
    bool _canCollect = true;
};

} // namespace parvelo
