#pragma once

#include "models/payments/payment_ledger.h"
#include "models/payments/payment_totals.h"
#include "platform/store/firestore.h"

#include <optional>

namespace parvelo {

/// One payment or refund received into a ledger account, as its entry stores it.
struct PaymentEntryWrite
{
    /// The entry's id under the owner's ledger: the counter's operation id, or the online
    /// intent's id.
    QString entryId;
    bool refund = false;
    /// paymentMethodName of a counter's method, or kOnlinePaymentMethod.
    QString method;
    qint64 amountPaise = 0;
    QString reference;
    QString note;
    /// The payment a refund gives back from; empty for a payment.
    QString refundOf;
    QString actorUid;
    /// The bill the entry is taken against and that bill's amount.
    Value billId;
    qint64 sourceAmountPaise = 0;
};

/// Writes, in `transaction`, the entry `payment_ledgers/{ownerId}/entries/{entryId}` and the
/// account's new totals, keeping the account's other fields. `view` is the account as read in
/// the same transaction and `account` its stored data (null when there is none); `now` is what
/// the entry's server time is checked as. With the consultation's token as read (`token`) the
/// token's payment status follows the new totals; a caller that writes the token itself passes
/// none and sets `tokenPaymentStatus` from the returned totals. The callers check the bill;
/// this refuses, writing nothing, when the account's refunds are unreadable or the two
/// documents would not read back as the client reads them.
PaymentTotals writePaymentEntry(Transaction &transaction, const Firestore &store,
                                const PaymentEntryWrite &write, const PaymentAccountView &view,
                                const Value &account, const std::optional<Value> &token,
                                const Timestamp &now);

} // namespace parvelo
