/*
 * Turns one checked payment or refund into two transaction writes, the entry and the account's new
 * totals, and a third on the consultation's token when its status changes. The new data is
 * computed and read back before the first set, so a refusal here queues no write. Account and
 * token come from the caller as already read; nothing is read here.
 */
#include "backend/actions/payments/payment_writer.h"

#include "backend/actions/payments/payment_status.h"
#include "backend/host/action_error.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kWriterRefundsField = u"refundedByEntryPaise"_s;

} // namespace

PaymentTotals writePaymentEntry(Transaction &transaction, const Firestore &store,
                                const PaymentEntryWrite &write, const PaymentAccountView &view,
                                const Value &account, const std::optional<Value> &token,
                                const Timestamp &now)
{
    const PaymentTarget &target = view.target();
    // Maps a payment's entry id to the paise already given back from it. A missing map counts as
    // empty; any other type is refused.
    const Value &refundsByEntry = account[kWriterRefundsField];
    if (!(refundsByEntry.isNull() || refundsByEntry.isMap()))
        refuse(ActionErrorCode::FailedPrecondition, PaymentText::badAmount);

    ValueMap entry = target.fields();
    entry.insert(u"schemaVersion"_s, 1);
    // Only a placeholder until the commit, so the read-back check below puts `now` in its place.
    entry.insert(u"createdAt"_s, FieldValue::serverTimestamp());
    entry.insert(u"operation"_s, write.refund ? u"refund"_s : u"payment"_s);
    entry.insert(u"method"_s, write.method);
    entry.insert(u"amountPaise"_s, write.amountPaise);
    entry.insert(u"accountId"_s, target.accountId());
    entry.insert(u"patientName"_s, view.patientName());
    entry.insert(u"billId"_s, write.billId);
    entry.insert(u"sourceAmountPaise"_s, write.sourceAmountPaise);
    entry.insert(u"reference"_s, write.reference);
    entry.insert(u"note"_s, write.note);
    entry.insert(u"refundOf"_s, write.refundOf);
    entry.insert(u"actorUid"_s, write.actorUid);

    // Other fields of the account (the gateway's, say) are kept; entries are never changed, so
    // what each payment has given back is counted here.
    ValueMap updated = account.isMap() ? account.map() : ValueMap {};
    PaymentTotals totals;
    try {
        totals = view.totals().withEntry(write.refund, write.method, write.amountPaise);
        ValueMap refunds = refundsByEntry.isMap() ? refundsByEntry.map() : ValueMap {};
        // Refunds of 2000 and then 3000 from one payment leave 5000 under its id, the figure
        // checkRefund subtracts next time.
        if (write.refund)
            refunds.insert(write.refundOf,
                           refunds.value(write.refundOf).toInt().value_or(0) + write.amountPaise);
        for (const auto &[key, value] : target.fields())
            updated.insert(key, value);
        updated.insert(u"schemaVersion"_s, 1);
        for (const auto &[key, value] : totals.fields())
            updated.insert(key, value);
        updated.insert(kWriterRefundsField, refunds);
        // Both documents must read back as the client reads them, or nothing is written.
        ValueMap written = entry;
        written.insert(u"createdAt"_s, now);
        // Built only for its checks: the constructor throws FormatError on an entry it cannot
        // read.
        const PaymentReceipt check(write.entryId, Value(written));
        if (PaymentTotals::fromData(Value(updated)) != totals || !target.matches(Value(updated)))
            throw FormatError(PaymentText::badTotals);
    } catch (const UserFacingError &) {
        // The caller cannot mend a failed read-back, so it gets the general internal text.
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    }

    transaction.set(store.doc(PaymentPaths::entry(target.ownerId(), write.entryId)), Value(entry));
    transaction.set(store.doc(PaymentPaths::account(target)), Value(updated));
    // Only a consultation's token mirrors its payment state; a test bill has no token of its
    // own to mark, and the referral's token is the consultation's.
    if (target.kind() == PaymentKind::consultation && token) {
        const QString status = tokenPaymentStatus(view.amountPaise(), totals);
        // An unchanged status is not written again. A refund can also turn "paid" back to
        // "unpaid".
        if ((*token)[u"paymentStatus"] != Value(status))
            transaction.update(store.doc(PaymentPaths::token(target.parentId(), target.sourceId())),
                               Value(ValueMap {{u"paymentStatus"_s, status}}));
    }
    return totals;
}

} // namespace parvelo
