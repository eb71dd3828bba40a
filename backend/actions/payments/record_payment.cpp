/*
 * Takes a payment or refund from raw payload to ledger write. recordPayment authorises the caller,
 * reads the entry, account and bill source together, and answers a retry from the stored entry
 * before it looks at the bill. Otherwise it builds an account view, checks the amount against the
 * balance or the refunded payment, and hands the result to writePaymentEntry. Reads all come
 * before the first write, as Firestore transactions require. addRecordPayment registers the action
 * with the operation id as its idempotency key, which ledgerOfRequest scopes to the ledger.
 */
#include "backend/actions/payments/record_payment.h"

#include "backend/actions/payments/payment_ledger_access.h"
#include "backend/actions/payments/payment_writer.h"
#include "backend/host/action_error.h"
#include "models/payments/payment_ledger.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <QRegularExpression>

#include <vector>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kReceiptKeyReused = u"इस अनुरोध संख्या से अलग रसीद दर्ज है। रसीद सूची जाँचें।"_s;
const QString kBillChanged = u"बिल बदल गया है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kClosed = u"इस टोकन का भुगतान अब नहीं लिया जा सकता।"_s;
const QString kAboveBalance = u"राशि बकाया से अधिक है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kNotThisAccount = u"मूल भुगतान रसीद इस खाते की नहीं है।"_s;
const QString kAboveRefundable = u"वापसी मूल भुगतान की शेष राशि से अधिक नहीं हो सकती।"_s;
// Must name the same account field as kWriterRefundsField in the payment writer, which stores the
// counts checked here.
const QString kRefundsField = u"refundedByEntryPaise"_s;

// A text that may stand as one segment of a document path; the store refuses the others.
bool isPathSegment(const QString &id)
{
    return !id.isEmpty() && !id.contains(u'/') && id != u"."_s && id != u".."_s;
}

// Parses the target on its own, ahead of the access check, because its owner id decides whose
// ledger is asked about. A FormatError becomes an invalid-argument refusal with the error's own
// text.
PaymentTarget paymentTargetOf(const ValueMap &payload)
{
    try {
        const PaymentTarget target = PaymentTarget::fromPayload(Value(payload));
        target.validate();
        // Each id becomes a path segment below the ledger or the day queue.
        for (const QString &id : {target.ownerId(), target.sourceId(), target.parentId()}) {
            // Empty ids pass this test; whether a target may lack one is left to validate() above.
            if (!id.isEmpty() && !isPathSegment(id))
                throw FormatError(PaymentText::badIdentity);
        }
        return target;
    } catch (const FormatError &error) {
        refuse(ActionErrorCode::InvalidArgument, error.message());
    }
}

// Trims reference and note before they are compared or stored, so a retry that differs only in
// outer spaces still equals its entry. validate() is left to recordPayment, which calls it after
// the retry check.
PaymentRecordRequest recordOf(const ValueMap &payload)
{
    try {
        PaymentRecordRequest record = PaymentRecordRequest::fromPayload(Value(payload));
        record.reference = record.reference.trimmed();
        record.note = record.note.trimmed();
        return record;
    } catch (const FormatError &) {
        refuse(ActionErrorCode::InvalidArgument, PaymentText::badInput);
    }
}

QString operationName(const PaymentRecordRequest &record)
{
    return record.isRefund() ? u"refund"_s : u"payment"_s;
}

// What makes two requests under one operation id the same entry, as the entry stores it.
bool recordsSameEntry(const Value &entry, const PaymentRecordRequest &record)
{
    // The expected bill id and amount are not compared, so a retry that carries a newer bill still
    // matches its entry.
    return entry[u"accountId"] == Value(record.target.accountId())
        && entry[u"operation"] == Value(operationName(record))
        && entry[u"method"] == Value(paymentMethodName(record.method))
        && entry[u"amountPaise"] == Value(record.amountPaise)
        && entry[u"refundOf"] == Value(record.refundOf)
        && entry[u"reference"] == Value(record.reference) && entry[u"note"] == Value(record.note);
}

// The bill an entry is taken against: the account's current one for a payment, the refunded
// payment's for a refund.
struct EntryBill
{
    // Stored in the entry, where checkRefund later reads both values back.
    Value billId;
    qint64 sourceAmountPaise = 0;
};

// Compares the bill the client saw with the one just read, so that no money is taken against a
// bill that has since changed. The order of the tests decides the message: changed bill, then
// closed account, then amount. With a balance of 20000, a payment of 20000 passes and 20001 is
// refused.
EntryBill checkPayment(const PaymentRecordRequest &record, const PaymentAccountView &view)
{
    if (record.expectedBillId != view.billId() || record.expectedAmountPaise != view.amountPaise())
        refuse(ActionErrorCode::FailedPrecondition, kBillChanged);
    if (!view.canCollect())
        refuse(ActionErrorCode::FailedPrecondition,
               view.needsFeeFinalization() ? PaymentText::needsFeeFinalization : kClosed);
    // Two counters, or a second attempt after a lost reply, must not take the balance twice.
    if (record.amountPaise > view.balancePaise())
        refuse(ActionErrorCode::FailedPrecondition, kAboveBalance);
    return {Value(view.billId()), view.amountPaise()};
}

// Checks a refund against the original payment's own entry and not the current bill, so the
// expected bill id and amount must be those the payment was taken under.
EntryBill checkRefund(const PaymentRecordRequest &record, const std::optional<Value> &paid,
                      const Value &refundsByEntry)
{
    std::optional<PaymentReceipt> payment;
    try {
        // A missing and an unreadable entry both leave `payment` empty and get the same refusal as
        // a receipt of another account.
        if (paid)
            payment.emplace(record.refundOf, *paid);
    } catch (const FormatError &) { }
    // A refund cannot itself be refunded, an online payment is not given back through this action,
    // and the money must go back by the method it came in.
    if (!payment || payment->isRefund() || payment->method() == kOnlinePaymentMethod
        || payment->method() != paymentMethodName(record.method)
        || payment->data()[u"accountId"] != Value(record.target.accountId()))
        refuse(ActionErrorCode::FailedPrecondition, kNotThisAccount);
    const Value &billId = payment->data()[u"billId"];
    const Value &sourceAmount = payment->data()[u"sourceAmountPaise"];
    // The isInt test has to come before the dereference, since toInt() gives an empty optional for
    // other types.
    if (!billId.isText() || billId.text() != record.expectedBillId || !sourceAmount.isInt()
        || *sourceAmount.toInt() != record.expectedAmountPaise)
        refuse(ActionErrorCode::FailedPrecondition, kBillChanged);
    const Value &earlier = refundsByEntry[record.refundOf];
    if (!(earlier.isNull() || earlier.isInt()))
        refuse(ActionErrorCode::FailedPrecondition, PaymentText::badAmount);
    // From a payment of 10000 with 4000 already given back, 6000 may still go and 6001 may not. No
    // earlier refund counts as 0.
    if (record.amountPaise > payment->amountPaise() - earlier.toInt().value_or(0))
        refuse(ActionErrorCode::FailedPrecondition, kAboveRefundable);
    return {billId, *sourceAmount.toInt()};
}

} // namespace

QCoro::Task<ValueMap> recordPayment(ActionRequest request)
{
    // Only the target is parsed before the access check; the other fields are examined once the
    // caller is known to be allowed.
    const PaymentTarget target = paymentTargetOf(request.payload);
    auto authorising = authorisePaymentLedger(request, target.ownerId(), target.isPharmacy());
    co_await authorising;
    PaymentRecordRequest record = recordOf(request.payload);
    // The record takes over the target that passed the path and access checks.
    record.target = target;
    // The id names the entry's document; no entry can exist under a malformed one.
    // anchoredPattern (\A…\z): "$" would also take a final line break into the entry's id.
    static const QRegularExpression operationPattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]{1,128}"_s));
    if (!operationPattern.match(record.operationId).hasMatch())
        refuse(ActionErrorCode::InvalidArgument, PaymentText::badInput);
    const ValueMap reply {{u"entryId"_s, record.operationId}};

    // authorisePaymentLedger has already thrown if the transaction or store is missing, so neither
    // is tested again.
    Transaction transaction = *request.transaction;
    // The bill source: a consultation's day queue and token, the clinic test bill alone, or a
    // store's packing draft and then the latest bill it names.
    const bool consultation = target.kind() == PaymentKind::consultation;
    const bool diagnostic = target.kind() == PaymentKind::diagnostic;
    const bool pharmacy = target.kind() == PaymentKind::pharmacy;
    // An id that cannot be a path segment is not read. Unless validate() refuses the request
    // first, checkRefund then finds no payment and refuses it.
    const bool readsPayment = record.isRefund() && isPathSegment(record.refundOf);
    const DocumentReference entryRef
        = request.store->doc(PaymentPaths::entry(target.ownerId(), record.operationId));
    const DocumentReference accountRef = request.store->doc(PaymentPaths::account(target));
    // Later reads go by position: 0 the entry, 1 the account, then 2 the queue and 3 the token for
    // a consultation, or 2 alone for a test bill or a pharmacy draft. The refunded payment goes
    // last, at 4 for a consultation and 3 for the other two, so its index is kept in paymentAt.
    std::vector<DocumentReference> documents {entryRef, accountRef};
    if (consultation) {
        documents.push_back(request.store->doc(PaymentPaths::queue(target.parentId())));
        documents.push_back(
            request.store->doc(PaymentPaths::token(target.parentId(), target.sourceId())));
    } else if (diagnostic) {
        documents.push_back(request.store->doc(PaymentPaths::diagnosticBill(target)));
    } else if (pharmacy) {
        documents.push_back(request.store->doc(PaymentPaths::pharmacyDraft(target)));
    }
    std::optional<size_t> paymentAt;
    if (readsPayment) {
        paymentAt = documents.size();
        documents.push_back(
            request.store->doc(PaymentPaths::entry(target.ownerId(), record.refundOf)));
    }
    auto reading = transaction.getAll(documents);
    const std::vector<DocumentSnapshot> read = co_await reading;
    const DocumentSnapshot &existing = read.at(0);
    const DocumentSnapshot &account = read.at(1);

    // Past the host's memory of the key the entry itself still answers a retry.
    if (existing.exists()) {
        // Must come before the bill checks: once the first attempt has taken a balance of 20000,
        // the same 20000 would be refused as above what is left.
        if (!recordsSameEntry(existing.data(), record))
            refuse(ActionErrorCode::FailedPrecondition, kReceiptKeyReused);
        co_return reply;
    }
    try {
        record.validate();
    } catch (const FormatError &) {
        refuse(ActionErrorCode::InvalidArgument, PaymentText::badInput);
    }

    std::optional<Value> pharmacyBill;
    // The draft names the bill, so this second read has to wait for the first batch. Without an id
    // the bill stays empty and fromPharmacyBill gets none.
    if (pharmacy) {
        std::optional<QString> billId;
        try {
            billId = PaymentAccountView::pharmacyBillIdOf(target, read.at(2).dataIfExists());
        } catch (const StateError &) {
            // Refused below, in the source's turn after the account's own checks.
        }
        if (billId) {
            auto readingBill
                = transaction.get(request.store->doc(PaymentPaths::pharmacyBill(target, *billId)));
            const DocumentSnapshot bill = co_await readingBill;
            pharmacyBill = bill.dataIfExists();
        }
    }

    // Null stands for an account that has no document yet; the writer then starts from an empty
    // map.
    const Value accountData = account.exists() ? account.data() : Value();
    // Refunds need the view too: the writer takes the old totals, the patient's name and the
    // current bill amount from it.
    std::optional<PaymentAccountView> view;
    try {
        // An account stored under this path must also carry this target's identity, or its totals
        // would be counted for another bill.
        if (account.exists() && !target.matches(accountData))
            throw StateError(PaymentText::accountMismatch);
        const PaymentTotals totals = PaymentTotals::fromData(accountData);
        if (consultation)
            view.emplace(PaymentAccountView::fromConsultation(target, read.at(2).dataIfExists(),
                                                              read.at(3).dataIfExists(), totals));
        else if (pharmacy)
            view.emplace(PaymentAccountView::fromPharmacyBill(target, read.at(2).dataIfExists(),
                                                              pharmacyBill, totals));
        else
            view.emplace(
                PaymentAccountView::fromDiagnosticBill(target, read.at(2).dataIfExists(), totals));
    } catch (const UserFacingError &error) {
        refuse(ActionErrorCode::FailedPrecondition, error.message());
    }
    const Value &refundsByEntry = accountData[kRefundsField];
    if (!(refundsByEntry.isNull() || refundsByEntry.isMap()))
        refuse(ActionErrorCode::FailedPrecondition, PaymentText::badAmount);
    // A payment is tied to the current bill, a refund to the bill stored in the original entry.
    const EntryBill bill = record.isRefund()
        ? checkRefund(record, paymentAt ? read.at(*paymentAt).dataIfExists() : std::nullopt,
                      refundsByEntry)
        : checkPayment(record, *view);

    PaymentEntryWrite write;
    write.entryId = record.operationId;
    write.refund = record.isRefund();
    write.method = paymentMethodName(record.method);
    write.amountPaise = record.amountPaise;
    write.reference = record.reference;
    write.note = record.note;
    write.refundOf = record.refundOf;
    write.actorUid = request.caller.uid;
    write.billId = bill.billId;
    write.sourceAmountPaise = bill.sourceAmountPaise;
    // Only a consultation passes its token, so the writer sets the payment status itself and the
    // returned totals are not needed here.
    writePaymentEntry(transaction, *request.store, write, *view, accountData,
                      consultation ? read.at(3).dataIfExists() : std::nullopt, request.now);
    co_return reply;
}

namespace {

// Keys are the ledger's: a retry from another counter of the same clinic recovers the entry,
// and a caller who lost access recovers nothing.
QCoro::Task<QString> ledgerOfRequest(ActionRequest request)
{
    // Repeats recordPayment's parse and access check, because a reply remembered under the key can
    // be given without running the action again.
    const PaymentTarget target = paymentTargetOf(request.payload);
    auto authorising = authorisePaymentLedger(request, target.ownerId(), target.isPharmacy());
    co_await authorising;
    co_return target.ownerId();
}

} // namespace

void addRecordPayment(ActionRegistry &registry)
{
    ActionOptions options;
    // The same id names the entry's document, so the host's memory and the stored entry recognise
    // the same retry, and both refuse a reused id with one text.
    options.idempotencyKeyField = u"operationId"_s;
    options.keyReusedMessage = kReceiptKeyReused;
    options.keyOwner = [](ActionRequest request) { return ledgerOfRequest(std::move(request)); };
    registry.add(
        ActionEndpoint::SecurityApi, u"recordPayment"_s,
        [](ActionRequest request) { return recordPayment(std::move(request)); }, options);
}

} // namespace parvelo
